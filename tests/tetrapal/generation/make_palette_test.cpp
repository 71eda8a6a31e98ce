// make_palette on the generated paths: the bits per pixel for the palette size,
// the output bytes, and the Targa reader's position afterwards.
#include <gtest/gtest.h>

#include <string>

#include "generation_fixture.h"
#include "tests/tetrapal/support/engine_fixture.h"
#include "tetrapal/palette/census.h"
#include "tetrapal/palette/palette_output.h"
#include "tetrapal/palette/partition.h"
#include "tetrapal/run/image_palette.h"
#include "tetrapal/formats/tga_reader.h"
#include "tetrapal/palette/tone_tables.h"

using namespace tetrapal;
using namespace gentest;

namespace {

rgb plaid(int x, int y)
{
    return rgb{static_cast<uint8_t>(x * 4), static_cast<uint8_t>(y * 4),
               static_cast<uint8_t>((x * 7 + y * 3) & 0xFF)};
}

class MakePalette : public ::testing::Test {
protected:
    file_ptr source;

    void SetUp() override
    {
        start_run();
        // A visible output tone, so that the output bytes show it was used.
        for (int x = 0; x < 256; ++x) {
            tones().output_tone[static_cast<size_t>(x)] = static_cast<uint8_t>(255 - x);
        }
        engine().palette.fill(0);
        source = make_tga(64, 64, plaid);
        ASSERT_TRUE(source);
        ASSERT_EQ(open_reader(source.get()), 0);
    }

    int16_t run(int16_t n)
    {
        ::testing::internal::CaptureStdout();
        const int16_t bits = run_palette(n);
        ::testing::internal::GetCapturedStdout();
        return bits;
    }

    // The palette bytes of the first c colours come from engine().part.vertex_table through
    // tones().output_tone; the rest stay 0.
    static void expect_output_form(int c)
    {
        for (int i = 0; i < 256; ++i) {
            for (int ch = 0; ch < 3; ++ch) {
                const size_t at = static_cast<size_t>(3 * i + ch);
                const int level = (engine().part.vertex_table[static_cast<size_t>(i)].c[ch] + 8) >> 4;
                const int expected = i < c ? tones().output_tone[static_cast<size_t>(level)] : 0;
                ASSERT_EQ(engine().palette[at], expected) << "colour " << i << " channel " << ch;
            }
        }
    }

    static void expect_top_row()
    {
        const uint8_t* row = tga_next_row(reader());
        ASSERT_NE(row, nullptr);
        for (int x = 0; x < 64; ++x) {
            const rgb p = plaid(x, 0);
            ASSERT_EQ(row[3 * x], p[2]);
            ASSERT_EQ(row[3 * x + 1], p[1]);
            ASSERT_EQ(row[3 * x + 2], p[0]);
        }
    }
};

TEST_F(MakePalette, AdaptiveSizesGiveTheirBits)
{
    struct Case {
        int16_t n;
        int16_t bits;
    } const cases[] = {{65, 7}, {128, 7}, {129, 8}, {256, 8}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.n);
        SetUp();
        EXPECT_EQ(run(c.n), c.bits);
        // The image is rich enough for every target: exactly n colours are
        // written, the rest of the palette stays 0.
        expect_output_form(c.n);
        EXPECT_LT(engine().census.census_free, 8000);
        expect_top_row();
    }
}

TEST_F(MakePalette, FixedGrowsTo256WhateverTheTarget)
{
    cfg().fixed_palette = true;
    EXPECT_EQ(run(100), 8);
    expect_output_form(256);
    expect_top_row();  // the image was not read
}

TEST_F(MakePalette, AShortImageMakesNoPalette)
{
    source = make_tga(1024, 30, plaid, true, 25L * 1024 * 3);
    ASSERT_EQ(open_reader(source.get()), 0);
    EXPECT_EQ(run(256), 0);
}

}  // namespace
