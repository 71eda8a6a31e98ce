// Tone tables, the palette engine's input stage: input_tone maps every source
// sample (input gamma, then the contrast stretch between dark_limit and
// lite_limit); output_tone maps the palette's levels to the bytes of the GIF
// colour table (output gamma).
#pragma once

#include <array>
#include <cstdint>

#include "tetrapal/tetrapal.h"

namespace tetrapal {

using tone_table = std::array<uint8_t, 256>;

// The two tables of a run, built once before the palette engine runs.
struct tone_tables {
    tone_table input_tone{};
    tone_table output_tone{};
};

// The tone value of level x for a gamma in tenths (clamped to 10..30), blending
// the gamma curves for 1.5, 2.0, 2.5 and 3.0. Output: exponent 1/gamma; input:
// exponent gamma.
uint8_t output_tone_value(int16_t gamma, uint8_t x);
uint8_t input_tone_value(int16_t gamma, uint8_t x);

// output_tone[x] := output_tone_value(gamma, x).
void make_output_tone(tone_tables& tones, int16_t gamma);

// input_tone[x] := input_tone_value(gamma, x), stretched between dark_limit and
// lite_limit.
void make_input_tone(tone_tables& tones, int16_t gamma, int16_t dark_limit, int16_t lite_limit);

// Both tables from the settings' gammas and contrast limits.
tone_tables make_tone_tables(const settings& cfg);

}  // namespace tetrapal
