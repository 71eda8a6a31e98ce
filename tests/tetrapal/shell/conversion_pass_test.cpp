// Conversion pass: error shares and their placement, clamping, serpentine scan,
// row and width limits, the selection cache. Runs over the 64-colour lattice
// palette. The pass keeps the share ahead in registers and adds the others
// into the next row as it goes; the tests hold it to a plain model that adds
// every share one by one into two error rows.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <vector>

#include "tetrapal/palette/palette_output.h"
#include "tetrapal/palette/partition.h"
#include "tetrapal/palette/selection.h"
#include "tests/tetrapal/support/engine_fixture.h"
#include "tetrapal/run/conversion_pass.h"
#include "tetrapal/palette/tone_tables.h"
#include "tetrapal/tetrapal.h"

namespace {

using namespace tetrapal;

// The model's error shares of one channel's error e: below, below and ahead,
// below and behind, each (k e + 8) / 16 rounded towards minus infinity, and the
// rest ahead.
struct error_parts {
    int16_t below;
    int16_t below_ahead;
    int16_t below_behind;
    int16_t ahead;
};

error_parts split_error(int16_t e)
{
    const auto share = [e](int k) { return static_cast<int16_t>(static_cast<int16_t>(k * e + 8) >> 4); };
    error_parts p{share(5), share(1), share(3), 0};
    p.ahead = static_cast<int16_t>(e - p.below - p.below_ahead - p.below_behind);
    return p;
}

// An error row of the model: 1024 pixels and the margins.
constexpr int model_width = 1024;
using model_row = std::array<color, model_width + 2 * error_row_margin>;

int16_t& cell_of(model_row& r, int i, int ch)
{
    return r[static_cast<std::size_t>(i + error_row_margin)].c[ch];
}

void add_to(model_row& r, int i, int ch, int16_t v)
{
    cell_of(r, i, ch) = static_cast<int16_t>(cell_of(r, i, ch) + v);
}

// The shares of e at pixel i into the error rows, "ahead" being pixel i + dir.
void spread_error(int16_t e, int ch, int i, int dir, model_row& cur, model_row& next)
{
    const error_parts p = split_error(e);
    add_to(next, i, ch, p.below);
    add_to(next, i + dir, ch, p.below_ahead);
    add_to(next, i - dir, ch, p.below_behind);
    add_to(cur, i + dir, ch, p.ahead);
}

void spread_error_ltr(int16_t e, int ch, int i, model_row& cur, model_row& next)
{
    spread_error(e, ch, i, 1, cur, next);
}

void spread_error_rtl(int16_t e, int ch, int i, model_row& cur, model_row& next)
{
    spread_error(e, ch, i, -1, cur, next);
}

TEST(SplitError, SharesAddUpToTheError)
{
    struct Case {
        int16_t e, below, below_ahead, below_behind, ahead;
    } cases[] = {
        {16, 5, 1, 3, 7},     {-16, -5, -1, -3, -7}, {8, 3, 1, 2, 2},   {-8, -2, 0, -1, -5},
        {1, 0, 0, 0, 1},      {-1, 0, 0, 0, -1},     {100, 31, 6, 19, 44}, {0, 0, 0, 0, 0},
        {4080, 1275, 255, 765, 1785}, {-4080, -1275, -255, -765, -1785},
    };
    for (const Case& c : cases) {
        const error_parts p = split_error(c.e);
        EXPECT_EQ(p.below, c.below) << c.e;
        EXPECT_EQ(p.below_ahead, c.below_ahead) << c.e;
        EXPECT_EQ(p.below_behind, c.below_behind) << c.e;
        EXPECT_EQ(p.ahead, c.ahead) << c.e;
    }
}

TEST(SpreadError, SharesGoAheadInTheScanDirection)
{
    auto cell = [](model_row& r, int i, int ch) -> int16_t& {
        return r[static_cast<std::size_t>(i + error_row_margin)].c[ch];
    };
    {
        model_row cur{}, next{};
        spread_error_ltr(16, ch_green, 5, cur, next);
        EXPECT_EQ(cell(next, 5, ch_green), 5);
        EXPECT_EQ(cell(next, 6, ch_green), 1);
        EXPECT_EQ(cell(next, 4, ch_green), 3);
        EXPECT_EQ(cell(cur, 6, ch_green), 7);
        EXPECT_EQ(cell(cur, 4, ch_green), 0);
        EXPECT_EQ(cell(next, 5, ch_red), 0);
    }
    {
        model_row cur{}, next{};
        spread_error_rtl(16, ch_blue, 5, cur, next);
        EXPECT_EQ(cell(next, 5, ch_blue), 5);
        EXPECT_EQ(cell(next, 4, ch_blue), 1);
        EXPECT_EQ(cell(next, 6, ch_blue), 3);
        EXPECT_EQ(cell(cur, 4, ch_blue), 7);
        EXPECT_EQ(cell(cur, 6, ch_blue), 0);
    }
    {
        // Past either end of a row the shares land in the margin.
        model_row cur{}, next{};
        spread_error_rtl(16, ch_red, 0, cur, next);
        spread_error_ltr(16, ch_red, model_width - 1, cur, next);
        EXPECT_EQ(cell(cur, -1, ch_red), 7);
        EXPECT_EQ(cell(next, -1, ch_red), 1);
        EXPECT_EQ(cell(cur, model_width, ch_red), 7);
        EXPECT_EQ(cell(next, model_width, ch_red), 1);
    }
}

TEST(ClampLevel, KeepsToTheCube)
{
    struct Case {
        int16_t v, want;
    } cases[] = {{-1, 0}, {-32768, 0}, {0, 0}, {4080, 4080}, {4081, 4080}, {32767, 4080}, {77, 77}};
    for (const Case& c : cases) EXPECT_EQ(clamp_level(c.v), c.want) << c.v;
}

class ConvertRow : public testing::Test {
protected:
    void SetUp() override
    {
        reset_engine();
        make_output_tone(tones(), 10);
        make_input_tone(tones(), 10, 0, 255);
        ASSERT_EQ(run_palette(64), 6);
        ASSERT_EQ(alloc_select_cache(pass.select_cache), 0);
        init();
    }
    void TearDown() override { reset_engine(); }

    void init() { ASSERT_EQ(init_conversion(pass, engine().part, tones().input_tone, cfg().fast_select, 1024), 0); }

    conversion_pass pass;

    static std::vector<uint8_t> grey_row(int width, uint8_t level)
    {
        return std::vector<uint8_t>(static_cast<std::size_t>(3 * width), level);
    }
    int16_t& cell(int row, int i, int ch)
    {
        return pass.error_rows[static_cast<std::size_t>(row)][static_cast<std::size_t>(i + error_row_margin)].c[ch];
    }
};

TEST_F(ConvertRow, BlackGivesIndexZeroAndNoError)
{
    const std::vector<uint8_t> row = grey_row(1024, 0);
    for (int y = 0; y < 3; ++y) {
        const uint8_t* idx = convert_row(pass, row.data(), 1024);
        ASSERT_NE(idx, nullptr);
        for (int i = 0; i < 1024; ++i) ASSERT_EQ(idx[i], 0) << i;
    }
    for (int r = 0; r < 2; ++r) {
        for (int i = -error_row_margin; i < 1024 + error_row_margin; ++i) {
            for (int ch = 0; ch < 3; ++ch) ASSERT_EQ(cell(r, i, ch), 0);
        }
    }
}

TEST_F(ConvertRow, SerpentineScan)
{
    // Level 40 is 640 in sixteenths, inside sub-cube 0 on its diagonal from
    // black (index 0) to (85, 85, 85) (index 7).
    const std::vector<uint8_t> row = grey_row(2, 40);
    const uint8_t* idx = convert_row(pass, row.data(), 2);
    ASSERT_NE(idx, nullptr);
    // Row 0, left to right: 640 gives black, error 640 (200, 40, 120 below, 280
    // ahead); pixel 1 holds 920, nearer index 7, error -440 (-137, -27, -82, -194).
    EXPECT_EQ(idx[0], 0);
    EXPECT_EQ(idx[1], 7);
    for (int ch = 0; ch < 3; ++ch) {
        EXPECT_EQ(cell(1, 0, ch), 200 - 82);
        EXPECT_EQ(cell(1, 1, ch), 40 - 137);
        EXPECT_EQ(cell(0, 0, ch), 0);  // the current row is cleared for reuse
        EXPECT_EQ(cell(0, 1, ch), 0);
    }
    // Row 1, right to left, starts at pixel 1: 640 - 97 = 543 gives black and
    // passes 237 ahead to pixel 0 (640 + 118 + 237 = 995, index 7). Scanned left
    // to right instead, the row would read 7, 0.
    idx = convert_row(pass, row.data(), 2);
    ASSERT_NE(idx, nullptr);
    EXPECT_EQ(idx[0], 7);
    EXPECT_EQ(idx[1], 0);
}

TEST_F(ConvertRow, LevelsAreClampedBeforeSelection)
{
    // Received error pushes white above 4080 and black below 0: each is clamped,
    // the chosen colour matches exactly and no error passes on.
    std::vector<uint8_t> row = grey_row(2, 255);
    row[3] = row[4] = row[5] = 0;
    for (int ch = 0; ch < 3; ++ch) {
        cell(0, 0, ch) = 900;
        cell(0, 1, ch) = -900;
    }
    const uint8_t* idx = convert_row(pass, row.data(), 2);
    ASSERT_NE(idx, nullptr);
    EXPECT_EQ(idx[0], 63);
    EXPECT_EQ(idx[1], 0);
    for (int i = 0; i < 2; ++i) {
        for (int ch = 0; ch < 3; ++ch) EXPECT_EQ(cell(1, i, ch), 0) << i;
    }
}

TEST_F(ConvertRow, RowsNoWiderThanThePassAndAnyNumberOfThem)
{
    const std::vector<uint8_t> row = grey_row(1025, 128);
    EXPECT_EQ(convert_row(pass, row.data(), 0), nullptr);
    EXPECT_EQ(convert_row(pass, row.data(), -5), nullptr);
    EXPECT_EQ(convert_row(pass, row.data(), 1025), nullptr);
    EXPECT_EQ(pass.row_count, 0);
    for (int y = 0; y < 1100; ++y) ASSERT_NE(convert_row(pass, row.data(), 1), nullptr) << y;
    EXPECT_EQ(pass.row_count, 1100);
}

TEST_F(ConvertRow, ErrorRowsFollowTheWidth)
{
    // A pass over rows of 3000 pixels: each error row holds them and the margins,
    // and the error that reaches the last pixel spreads past it into the margin.
    ASSERT_EQ(init_conversion(pass, engine().part, tones().input_tone, true, 3000), 0);
    EXPECT_EQ(pass.error_rows[0].size(), 3000u + 2 * error_row_margin);
    EXPECT_EQ(pass.index_row.size(), 3000u);
    const std::vector<uint8_t> row = grey_row(3000, 100);
    const uint8_t* idx = convert_row(pass, row.data(), 3000);
    ASSERT_NE(idx, nullptr);
    EXPECT_NE(cell(1, 2999, ch_red), 0);
    EXPECT_EQ(convert_row(pass, row.data(), 3001), nullptr);
}

// The model's selection: exact, or through a cache of its own that keeps the
// first answer for each key (red and blue to 5 bits, green to 6), where an
// answer of 255 is never kept.
struct model_selection {
    bool cached;
    std::vector<int> first_answer = std::vector<int>(1 << 16, -1);

    uint8_t select(const color& p)
    {
        if (!cached) return search_color(engine().part, p);
        const int key = (p.c[ch_red] / 128) | (p.c[ch_green] / 64) << 5 | (p.c[ch_blue] / 128) << 11;
        int& kept = first_answer[static_cast<std::size_t>(key)];
        if (kept >= 0) return static_cast<uint8_t>(kept);
        const uint8_t v = search_color(engine().part, p);
        if (v != 255) kept = v;
        return v;
    }
};

TEST_F(ConvertRow, MatchesPixelByPixelSpreading)
{
    // The pass as a plain model: every pixel's shares added one by one into two
    // error rows, the current row cleared after each row, and the selection as
    // the model's own, with and without the cache. The pass must give the same
    // indices and leave the same errors for the next row.
    const int width = 61;
    const int height = 24;
    // Gentle gradients with noise: neighbouring pixels share cache keys often,
    // so that many answers come from the cache.
    std::vector<uint8_t> pixels(static_cast<std::size_t>(3 * width * height));
    uint32_t seed = 12345;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            for (int ch = 0; ch < 3; ++ch) {
                seed = seed * 1103515245u + 12345u;
                const int base = ch == 0 ? 3 * x : ch == 1 ? 8 * y : 90 + x + y;
                pixels[static_cast<std::size_t>(3 * (width * y + x) + ch)] =
                    static_cast<uint8_t>(std::min(255, base + static_cast<int>(seed >> 28)));
            }
        }
    }
    for (const bool cached : {false, true}) {
        SCOPED_TRACE(cached ? "with the cache" : "exact selection");
        cfg().fast_select = cached;
        ASSERT_EQ(alloc_select_cache(pass.select_cache), 0);
        init();
        model_selection model{cached};
        int cache_differs = 0;  // pixels whose cached answer is not the exact one
        model_row model_rows[2] = {};
        for (int y = 0; y < height; ++y) {
            const uint8_t* row = pixels.data() + 3 * width * y;
            model_row& cur = model_rows[y % 2];
            model_row& next = model_rows[(y + 1) % 2];
            std::vector<uint8_t> want(static_cast<std::size_t>(width));
            for (int step = 0; step < width; ++step) {
                const int i = y % 2 == 0 ? step : width - 1 - step;
                color& here = cur[static_cast<std::size_t>(i + error_row_margin)];
                const uint8_t sample[3] = {row[3 * i + 2], row[3 * i + 1], row[3 * i]};
                for (int ch = 0; ch < 3; ++ch) {
                    here.c[ch] = clamp_level(static_cast<int16_t>(16 * tones().input_tone[sample[ch]] + here.c[ch]));
                }
                const uint8_t index = model.select(here);
                if (index != search_color(engine().part, here)) ++cache_differs;
                want[static_cast<std::size_t>(i)] = index;
                for (int ch = 0; ch < 3; ++ch) {
                    const auto e = static_cast<int16_t>(here.c[ch] - engine().part.vertex_table[index].c[ch]);
                    if (y % 2 == 0) {
                        spread_error_ltr(e, ch, i, cur, next);
                    } else {
                        spread_error_rtl(e, ch, i, cur, next);
                    }
                }
            }
            for (int i = 0; i < width; ++i) cur[static_cast<std::size_t>(i + error_row_margin)] = color{};

            const uint8_t* got = convert_row(pass, row, width);
            ASSERT_NE(got, nullptr);
            ASSERT_EQ(std::vector<uint8_t>(got, got + width), want) << "row " << y;
            for (int i = 0; i < width; ++i) {
                for (int ch = 0; ch < 3; ++ch) {
                    ASSERT_EQ(cell((y + 1) % 2, i, ch),
                              next[static_cast<std::size_t>(i + error_row_margin)].c[ch])
                        << "row " << y << " pixel " << i;
                }
            }
        }
        // With the cache the picture must show its effect, or the case proves nothing.
        if (cached) {
            EXPECT_GT(cache_differs, 0);
        } else {
            EXPECT_EQ(cache_differs, 0);
        }
    }
}

TEST_F(ConvertRow, InitClearsEveryEntryOfBothErrorRows)
{
    // Whatever an earlier pass left, margins included, is gone after the start.
    for (int r = 0; r < 2; ++r) {
        for (int i = -error_row_margin; i < 1024 + error_row_margin; ++i) {
            for (int ch = 0; ch < 3; ++ch) cell(r, i, ch) = static_cast<int16_t>(i * 3 + ch + 1);
        }
    }
    pass.row_count = 77;
    init();
    EXPECT_EQ(pass.row_count, 0);
    for (int r = 0; r < 2; ++r) {
        for (int i = -error_row_margin; i < 1024 + error_row_margin; ++i) {
            for (int ch = 0; ch < 3; ++ch) ASSERT_EQ(cell(r, i, ch), 0) << r << " " << i << " " << ch;
        }
    }
}

TEST_F(ConvertRow, FullWidthRowConvertsWhole)
{
    // Black with a white last pixel: black passes no error on, so pixel 1023
    // is exactly white (index 63) when the whole row is converted.
    std::vector<uint8_t> row(3 * 1024, 0);
    row[3 * 1023] = row[3 * 1023 + 1] = row[3 * 1023 + 2] = 255;
    const uint8_t* idx = convert_row(pass, row.data(), 1024);
    ASSERT_NE(idx, nullptr);
    EXPECT_EQ(idx[1022], 0);
    EXPECT_EQ(idx[1023], 63);
}

}  // namespace
