// Tone tables: input_tone maps every source sample (input gamma, then the
// contrast stretch between dark_limit and lite_limit); output_tone maps the
// palette's levels to the bytes of the GIF colour table (output gamma).
#pragma once

#include <array>
#include <cstdint>

namespace tetrapal {

extern std::array<uint8_t, 256> input_tone;
extern std::array<uint8_t, 256> output_tone;

// The tone value of level x for a gamma in tenths (clamped to 10..30), blending
// the gamma curves for 1.5, 2.0, 2.5 and 3.0. Output: exponent 1/gamma; input:
// exponent gamma.
uint8_t output_tone_value(int16_t gamma, uint8_t x);
uint8_t input_tone_value(int16_t gamma, uint8_t x);

// output_tone[x] := output_tone_value(gamma, x).
void make_output_tone(int16_t gamma);

// input_tone[x] := input_tone_value(gamma, x), stretched between the settings
// dark_limit and lite_limit.
void make_input_tone(int16_t gamma);

}  // namespace tetrapal
