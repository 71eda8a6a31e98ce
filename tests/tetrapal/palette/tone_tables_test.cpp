// Tone tables: curves, blends by tenths, contrast stretch.
#include <gtest/gtest.h>

#include <cmath>

#include "tetrapal/palette/tone_curves.h"
#include "tetrapal/palette/tone_tables.h"
#include "tetrapal/tetrapal.h"

namespace {

using namespace tetrapal;

// Checks gamma correction for output and input in layers. The precomputed curves are held to the
// power formula first, then the per-value functions that work from a gamma given in tenths, and
// last the 256-entry tables that the make functions fill in a caller's tone_tables. An input table
// also stretches the range between a dark and a light limit over 0 to 255.
TEST(ToneCurves, MatchTheGammaFormula)
{
    const double gammas[4] = {1.5, 2.0, 2.5, 3.0};
    for (int k = 0; k < 4; ++k) {
        for (int x = 0; x < 256; ++x) {
            const double t = x / 255.0;
            // Adding 0.5 before floor rounds to the nearest level. Output raises to 1 / gamma and
            // so brightens, input raises to gamma and darkens.
            const auto out = static_cast<int>(std::floor(255.0 * std::pow(t, 1.0 / gammas[k]) + 0.5));
            const auto in = static_cast<int>(std::floor(255.0 * std::pow(t, gammas[k]) + 0.5));
            ASSERT_EQ(output_curves[static_cast<std::size_t>(k)][static_cast<std::size_t>(x)], out) << k << ' ' << x;
            ASSERT_EQ(input_curves[static_cast<std::size_t>(k)][static_cast<std::size_t>(x)], in) << k << ' ' << x;
        }
    }
}

TEST(ToneValue, Blends)
{
    // Gammas between two curves fit a rounded blend in fifths. For output gamma 17 and x 1, the
    // curves for 15 and 20 give 6 and 16, so 6 + 10 * 2 / 5 = 10.
    struct Case {
        bool output;
        int16_t gamma;
        uint8_t x, want;
    } cases[] = {
        {true, 20, 0, 0},    {true, 20, 1, 16},   {true, 20, 16, 64},  {true, 20, 64, 128},
        {true, 20, 128, 181}, {true, 20, 200, 226}, {true, 20, 255, 255},
        {true, 11, 1, 2},    {true, 11, 16, 21},  {true, 11, 128, 135},
        {true, 17, 1, 10},   {true, 17, 64, 112}, {true, 17, 128, 169},
        {true, 30, 1, 40},   {true, 30, 64, 161}, {true, 30, 200, 235},
        {true, 10, 77, 77},  {true, 15, 1, 6},    {true, 25, 0, 0},    {true, 29, 255, 255},
        {false, 20, 16, 1},  {false, 20, 64, 16}, {false, 20, 128, 64}, {false, 20, 200, 157},
        {false, 11, 16, 14}, {false, 11, 128, 121},
        {false, 30, 64, 4},  {false, 30, 128, 32}, {false, 30, 200, 123},
        {false, 10, 200, 200}, {false, 24, 255, 255}, {false, 26, 0, 0},
    };
    for (const Case& c : cases) {
        const uint8_t got = c.output ? output_tone_value(c.gamma, c.x) : input_tone_value(c.gamma, c.x);
        EXPECT_EQ(got, c.want) << (c.output ? "output" : "input") << " gamma " << c.gamma << " x "
                               << int{c.x};
    }
}

TEST(ToneValue, GammaOutsideTheRangeIsClamped)
{
    for (int x = 0; x < 256; ++x) {
        const auto v = static_cast<uint8_t>(x);
        // Any gamma below 10 acts as 10, which returns the value unchanged.
        EXPECT_EQ(output_tone_value(5, v), v);
        EXPECT_EQ(output_tone_value(-3, v), v);
        EXPECT_EQ(output_tone_value(40, v), output_tone_value(30, v));
        EXPECT_EQ(input_tone_value(0, v), v);
        EXPECT_EQ(input_tone_value(31, v), input_tone_value(30, v));
    }
}

TEST(MakeTone, OutputTable)
{
    tone_tables tones;
    make_output_tone(tones, 20);
    EXPECT_EQ(tones.output_tone[0], 0);
    EXPECT_EQ(tones.output_tone[1], 16);
    EXPECT_EQ(tones.output_tone[64], 128);
    EXPECT_EQ(tones.output_tone[255], 255);
    for (int x = 0; x < 256; ++x) {
        EXPECT_EQ(tones.output_tone[static_cast<std::size_t>(x)], output_tone_value(20, static_cast<uint8_t>(x)));
    }
}

TEST(MakeTone, InputStretch)
{
    tone_tables tones;
    make_input_tone(tones, 10, 0, 255);
    for (int x = 0; x < 256; ++x) EXPECT_EQ(tones.input_tone[static_cast<std::size_t>(x)], x);

    // The stretch truncates: 190 gives (190 - 64) * 255 / 127 = 252.99, stored as 252. Values at
    // or beyond a limit end at 0 or 255.
    make_input_tone(tones, 10, 64, 191);
    struct Case {
        int x, want;
    } cases[] = {{0, 0},     {63, 0},     {64, 0},     {65, 2},    {128, 128},
                 {190, 252}, {191, 255},  {192, 255},  {255, 255}};
    for (const Case& c : cases) EXPECT_EQ(tones.input_tone[static_cast<std::size_t>(c.x)], c.want) << c.x;

    // The gamma comes before the stretch: gamma 2.0 takes 128 to 64, the dark
    // limit then to 0; 200 goes to 157, then (157 - 64) * 255 / 127 = 186.
    make_input_tone(tones, 20, 64, 191);
    EXPECT_EQ(tones.input_tone[128], 0);
    EXPECT_EQ(tones.input_tone[200], 186);
}

}  // namespace
