// make_palette and the output form of the palette: bits per pixel, rounding to
// levels through tones().output_tone, the lattice engine().palette, and the fixed and adaptive
// paths with their failures passed on as 0.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <vector>

#include "common/file_handles.h"
#include "tetrapal/palette/adaptive.h"
#include "tests/tetrapal/support/engine_fixture.h"
#include "tetrapal/palette/census.h"
#include "tetrapal/palette/fixed.h"
#include "tetrapal/palette/palette_output.h"
#include "tetrapal/palette/partition.h"
#include "tetrapal/run/image_palette.h"
#include "tetrapal/formats/tga_reader.h"
#include "tetrapal/palette/tone_tables.h"
#include "tetrapal/tetrapal.h"

namespace tetrapal {
namespace {

// Engine, settings and tone tables are program-wide, so the state is reset both before and after a
// test, and a gamma or shift changed here does not reach the next one. The tables are built after
// the reset because they depend on the settings; a test that needs another tone table replaces it
// itself.
class palette_output_test : public ::testing::Test {
protected:
    void SetUp() override
    {
        reset_engine();
        make_output_tone(tones(), cfg().output_gamma);
        make_input_tone(tones(), cfg().input_gamma, cfg().dark_limit, cfg().lite_limit);
    }
    void TearDown() override { reset_engine(); }
};

// The output byte that palette colour i must have in channel ch.
uint8_t expected_byte(size_t i, int ch)
{
    // Adding 8 before the shift rounds to the nearest level: 680 gives 688 >> 4 = 43, and the
    // largest value, 4080, gives 255, the last index of the table.
    return tones().output_tone[static_cast<size_t>((engine().part.vertex_table[i].c[ch] + 8) >> 4)];
}

// True when palette holds the first c colours of engine().part.vertex_table and zeros after.
::testing::AssertionResult palette_holds(int c)
{
    for (size_t i = 0; i < 256; ++i) {
        for (int ch = 0; ch < 3; ++ch) {
            // Past the first c entries a zero is required, so old bytes left behind count as a
            // mismatch, and c = 0 asks for an entirely zero palette.
            const uint8_t want = static_cast<int>(i) < c ? expected_byte(i, ch) : 0;
            const uint8_t got = engine().palette[3 * i + static_cast<size_t>(ch)];
            if (got != want) {
                return ::testing::AssertionFailure()
                       << "entry " << i << " channel " << ch << ": " << int{got} << " not "
                       << int{want};
            }
        }
    }
    return ::testing::AssertionSuccess();
}

TEST(palette_bits_test, colour_table_size_follows_the_palette_size)
{
    const struct {
        int16_t colors, bits;
    } cases[] = {{1, 6}, {64, 6}, {65, 7}, {128, 7}, {129, 8}, {200, 8}, {256, 8}};
    // The sizes lie on both sides of the steps at 64 and 128. A single colour still gives 6 bits.
    for (const auto& c : cases) {
        EXPECT_EQ(palette_bits(c.colors), c.bits) << c.colors << " colours";
    }
}

TEST_F(palette_output_test, levels_are_rounded_sixteenths_through_output_tone)
{
    // A tone table that tells every level apart.
    for (size_t x = 0; x < 256; ++x) {
        tones().output_tone[x] = static_cast<uint8_t>(255 - x);
    }
    const struct {
        int16_t value;
        int level;
    } cases[] = {{4080, 255}, {680, 43}, {8, 1}, {7, 0}, {0, 0}, {23, 1}, {24, 2}, {2040, 128}};
    // 23 + 8 = 31 stays in level 1, and 24 + 8 = 32 starts level 2. The constant 0 and 4080 in
    // green and blue must come out as 255 and 0, so a swap of those two channels shows.
    for (const auto& c : cases) {
        engine().part.vertex_table[0] = color{{c.value, 0, 4080}};
        output_palette(engine(), 1);
        EXPECT_EQ(engine().palette[0], 255 - c.level) << "value " << c.value;
        EXPECT_EQ(engine().palette[1], 255);
        EXPECT_EQ(engine().palette[2], 0);
    }
}

TEST_F(palette_output_test, sizes_above_64_from_splits)
{
    // 65, 128, 129 and 256 colours made by bisecting edges directly.
    ASSERT_EQ(build_partition(engine().part), 0);
    // c is both the number of colours made and the number of the next vertex. It carries on from
    // one size to the next, so the sizes extend one partition.
    int16_t c = 64;
    const int16_t sizes[] = {65, 128, 129, 256};
    for (int16_t size : sizes) {
        while (c < size) {
            // Bisect an edge of the oldest leaf: vertex[0]-vertex[1].
            int16_t k = tetra_count;
            // The search ends at a leaf, since a split record leaves children behind it. The
            // record found holds the edge that is split, so the next search passes over it.
            while (has_children(*tetra_record(engine().part, k))) {
                --k;
            }
            const tetra& t = *tetra_record(engine().part, k);
            ASSERT_EQ(split_edge(engine().part, c, t.vertex[0], t.vertex[1]), 0) << "colour " << c;
            ++c;
        }
        output_palette(engine(), c);
        EXPECT_TRUE(palette_holds(c)) << size << " colours";
        EXPECT_EQ(palette_bits(c), size > 128 ? 8 : 7);
    }
}

TEST_F(palette_output_test, lattice_palette_for_64_colours)
{
    for (int16_t gamma : {int16_t{10}, int16_t{20}}) {
        make_output_tone(tones(), gamma);
        // The value 77 plays the part of bytes left from an earlier palette: entries from 64 on
        // have to be cleared, not merely left alone.
        engine().palette.fill(77);
        EXPECT_EQ(run_palette(64), 6) << "gamma " << gamma;
        // Nothing in this test calls build_partition(), so run_palette() has to make the lattice
        // itself. 3838 is the count with the 162 roots alone, and finding it again on the second
        // pass shows that the partition is rebuilt, not extended.
        EXPECT_EQ(engine().part.tetra_free, 3838);
        EXPECT_TRUE(palette_holds(64)) << "gamma " << gamma;
    }
    // With an output gamma of 1.0 the bytes are the lattice levels themselves.
    make_output_tone(tones(), 10);
    ASSERT_EQ(run_palette(64), 6);
    // Lattice steps are 1360, and (1360 + 8) >> 4 = 85. Blue changes fastest, then green.
    const uint8_t first[4][3] = {{0, 0, 0}, {0, 0, 85}, {0, 85, 0}, {0, 85, 85}};
    for (size_t i = 0; i < 4; ++i) {
        for (size_t ch = 0; ch < 3; ++ch) {
            EXPECT_EQ(engine().palette[3 * i + ch], first[i][ch]) << "entry " << i;
        }
    }
    EXPECT_EQ(engine().palette[3 * 63], 255);
}

TEST_F(palette_output_test, fixed_palette_ignores_max_colors_above_64)
{
    ASSERT_EQ(build_partition(engine().part), 0);
    const int16_t made = generate_fixed(engine());
    // Above 128 colours the palette takes 8 bits, while 65 and 100 would take 7, so the comparison
    // below shows that the number asked for is ignored.
    ASSERT_GT(made, 128);
    const std::array<color, palette_size> fixed_colors = engine().part.vertex_table;

    cfg().fixed_palette = true;
    for (int16_t n : {int16_t{65}, int16_t{100}, int16_t{256}}) {
        EXPECT_EQ(run_palette(n), palette_bits(made)) << "max_colors " << n;
        EXPECT_TRUE(palette_holds(made)) << "max_colors " << n;
        for (int i = 0; i < made; ++i) {
            const size_t u = static_cast<size_t>(i);
            for (int ch = 0; ch < 3; ++ch) {
                ASSERT_EQ(engine().part.vertex_table[u].c[ch], fixed_colors[u].c[ch]) << "colour " << i;
            }
        }
    }
    // At 64 the lattice is used even with fixed_palette set.
    EXPECT_EQ(run_palette(64), 6);
    EXPECT_TRUE(palette_holds(64));
}

// An uncompressed 24-bit Targa file, top row first, in a temporary file.
using common::file_ptr;

// The pixel bytes are written as given, and their number is not compared with width and height, so
// a caller can make a file that ends early.
file_ptr targa_file(uint16_t width, uint16_t height, const std::vector<uint8_t>& pixels)
{
    file_ptr f(std::tmpfile());
    if (!f) {
        return f;
    }
    const uint8_t header[18] = {0,
                                0,
                                2,  // uncompressed true colour
                                0, 0, 0, 0, 0,
                                0, 0, 0, 0,
                                static_cast<uint8_t>(width & 0xFF),
                                static_cast<uint8_t>(width >> 8),
                                static_cast<uint8_t>(height & 0xFF),
                                static_cast<uint8_t>(height >> 8),
                                24,
                                0x20};
    std::fwrite(header, 1, sizeof header, f.get());
    std::fwrite(pixels.data(), 1, pixels.size(), f.get());
    std::rewind(f.get());
    return f;
}

// A 16 x 16 image of many colours, blue, green, red per pixel.
std::vector<uint8_t> ramp_pixels()
{
    std::vector<uint8_t> p;
    // The largest values are 15 x 16 = 240 and 30 x 8 = 240, so no channel wraps.
    for (int y = 0; y < 16; ++y) {
        for (int x = 0; x < 16; ++x) {
            p.push_back(static_cast<uint8_t>(x * 16));
            p.push_back(static_cast<uint8_t>(y * 16));
            p.push_back(static_cast<uint8_t>((x + y) * 8));
        }
    }
    return p;
}

TEST_F(palette_output_test, adaptive_palette_sets_the_masks_and_rewinds)
{
    const struct {
        int16_t r, g, b;
        uint8_t rm, gm, bm;
    } cases[] = {{3, 2, 3, 0xF8, 0xFC, 0xF8}, {0, 1, 4, 0xFF, 0xFE, 0xF0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "shifts " << c.r << c.g << c.b);
        reset_engine();
        cfg().red_shift = c.r;
        cfg().green_shift = c.g;
        cfg().blue_shift = c.b;
        engine().min_pixels = 1;

        // The same generation run by itself gives the number of colours.
        file_ptr f = targa_file(16, 16, ramp_pixels());
        ASSERT_TRUE(f);
        ASSERT_EQ(open_reader(f.get()), 0);
        // Used directly, the generation needs its partition and masks prepared by the caller;
        // run_palette() below has to see to both itself.
        ASSERT_EQ(build_partition(engine().part), 0);
        engine().census.red_mask = channel_masks[c.r];
        engine().census.green_mask = channel_masks[c.g];
        engine().census.blue_mask = channel_masks[c.b];
        ASSERT_EQ(adaptive_start(engine()), 0);
        for (int16_t y = 0; y < reader().image_height; ++y) {
            const uint8_t* row = tga_next_row(reader());
            ASSERT_NE(row, nullptr);
            census_put_row(engine().census, row, reader().image_width);
        }
        testing::internal::CaptureStdout();
        const int16_t made = adaptive_palette(engine(), 200);
        (void)testing::internal::GetCapturedStdout();
        ASSERT_GT(made, 64);
        const int16_t census = engine().census.census_free;

        // With the masks at zero, the values expected afterwards can come only from run_palette().
        engine().census.red_mask = engine().census.green_mask = engine().census.blue_mask = 0;
        engine().min_pixels = 1;
        // The first reader has been read to its last row, so a second copy of the image gives the
        // run a reader at its start.
        file_ptr g = targa_file(16, 16, ramp_pixels());
        ASSERT_EQ(open_reader(g.get()), 0);
        EXPECT_EQ(run_palette(200), palette_bits(made));
        EXPECT_EQ(engine().census.red_mask, c.rm);
        EXPECT_EQ(engine().census.green_mask, c.gm);
        EXPECT_EQ(engine().census.blue_mask, c.bm);
        EXPECT_EQ(engine().census.census_free, census);
        EXPECT_TRUE(palette_holds(made));
        // The reader stands at the first row again.
        const uint8_t* row = tga_next_row(reader());
        ASSERT_NE(row, nullptr);
        // Bytes 3 to 5 are pixel (1, 0): blue 16, green 0, red 8. The second row would have green
        // 16 here.
        EXPECT_EQ(row[3], 16);
        EXPECT_EQ(row[4], 0);
        EXPECT_EQ(row[5], 8);
    }
}

TEST_F(palette_output_test, a_failed_generation_makes_no_palette)
{
    // Rows of 21840 pixels are one block each; the second row is missing, so
    // the census cannot read the image.
    const uint16_t width = 21840;
    // The header promises two rows but the data holds one, 3 x 21840 = 65520 bytes.
    file_ptr f = targa_file(width, 2, std::vector<uint8_t>(3u * width, 9));
    ASSERT_TRUE(f);
    ASSERT_EQ(open_reader(f.get()), 0);
    // Starting from zeros, palette_holds(0) shows that the failed run put no colour into the
    // palette.
    engine().palette.fill(0);
    EXPECT_EQ(run_palette(256), 0);
    EXPECT_TRUE(palette_holds(0));
}

}  // namespace
}  // namespace tetrapal
