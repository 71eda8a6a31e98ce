// Tone tables: gamma curves blended by tenths, and the input contrast stretch.
#include "tetrapal/palette/tone_tables.h"

#include "tetrapal/palette/tone_curves.h"

namespace tetrapal {

namespace {

// Gamma in tenths, kept to 10..30. 10 is the identity, 30 curve C3; in between
// each tenth moves one fifth of the way from one curve to the next (11..14 from
// the identity to C0, 15..19 C0 to C1, 20..24 C1 to C2, 25..29 C2 to C3).
uint8_t tone_value(const std::array<std::array<uint8_t, 256>, 4>& curves, int16_t gamma,
                   uint8_t x)
{
    if (gamma < 10) gamma = 10;
    if (gamma > 30) gamma = 30;
    if (gamma == 10) return x;
    if (gamma == 30) return curves[3][x];

    const int16_t k = static_cast<int16_t>(gamma / 5);  // 2..5
    const int16_t c = static_cast<int16_t>(2 * (gamma % 5));
    const int16_t d = static_cast<int16_t>(10 - c);
    const int16_t lower = k == 2 ? x : curves[static_cast<std::size_t>(k - 3)][x];
    const int16_t upper = curves[static_cast<std::size_t>(k - 2)][x];
    return static_cast<uint8_t>((c * upper + d * lower + 5) / 10);
}

}  // namespace

uint8_t output_tone_value(int16_t gamma, uint8_t x)
{
    return tone_value(output_curves, gamma, x);
}

uint8_t input_tone_value(int16_t gamma, uint8_t x)
{
    return tone_value(input_curves, gamma, x);
}

void make_output_tone(tone_tables& tones, int16_t gamma)
{
    for (std::size_t x = 0; x < 256; ++x) {
        tones.output_tone[x] = output_tone_value(gamma, static_cast<uint8_t>(x));
    }
}

void make_input_tone(tone_tables& tones, int16_t gamma, int16_t dark_limit, int16_t lite_limit)
{
    // The gamma comes first, then levels at or below dark_limit go to 0, at or
    // above lite_limit to 255, and the span between is stretched to 0..255.
    for (std::size_t x = 0; x < 256; ++x) {
        const int16_t b = input_tone_value(gamma, static_cast<uint8_t>(x));
        uint8_t entry;
        if (b < dark_limit) {
            entry = 0;
        } else if (b > lite_limit) {
            entry = 255;
        } else {
            const int32_t span = lite_limit - dark_limit;
            entry = static_cast<uint8_t>(static_cast<int32_t>(b - dark_limit) * 255 / span);
        }
        tones.input_tone[x] = entry;
    }
}

tone_tables make_tone_tables(const settings& cfg)
{
    tone_tables tones;
    make_output_tone(tones, cfg.output_gamma);
    make_input_tone(tones, cfg.input_gamma, cfg.dark_limit, cfg.lite_limit);
    return tones;
}

}  // namespace tetrapal
