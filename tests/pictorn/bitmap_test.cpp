/*
 * Checks a bitmap writer byte by byte: header, colour table, row packing, row order and progress
 * text. The tests write to a temporary file, read it back and compare it with numbers worked out
 * by hand. Header and colour table are tested by calling their own methods after set_header and
 * after an output file is in place. The pixel tests go through the fixture's set_up_writer, then
 * call putpixel once per pixel in arrival order. Rows lie bottom-up in the file, so file positions
 * are turned round before comparing.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gif_fixture.h"
#include "pictorn/bitmap_writer.h"
#include "writer_setup.h"

namespace {

using fixture::le16;
using fixture::le32;

TEST(BitmapWriter, HeaderNumbers) {
    // The row is cx * depth bits rounded up to a multiple of 4 bytes: 33 pixels at depth 1 need 8.
    // offBits is 26 header bytes plus 3 bytes per colour, 26 + 3 * 16 = 74 at depth 4. cbSize adds
    // row * cy. The largest case, 794 + 65536 * 65535, still fits in 32 bits, and a width of 0
    // leaves cbSize equal to offBits.
    struct Case {
        uint16_t cx, cy, depth;
        uint32_t row, offBits, cbSize;
    } cases[] = {
        {640, 480, 8, 640, 794, 307994},
        {3, 2, 1, 4, 32, 40},
        {5, 1, 4, 4, 74, 78},
        {33, 2, 1, 8, 32, 48},
        {9, 3, 4, 8, 74, 98},
        {65533, 1, 8, 65536, 794, 794 + 65536},
        {65535, 1, 8, 65536, 794, 794 + 65536},
        {65535, 65535, 8, 65536, 794, 794u + 65536u * 65535u},
        {65535, 65535, 4, 32768, 74, 74u + 32768u * 65535u},
        {0, 7, 8, 0, 794, 794},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.cx) + " x " + std::to_string(c.cy) + " at " + std::to_string(c.depth));
        EXPECT_EQ(pictorn::row_size(c.cx, c.depth), c.row);
        pictorn::bitmap_writer w;
        w.set_header(c.cx, c.cy, c.depth);
        w.out.reset(std::tmpfile());
        EXPECT_EQ(w.write_bmphead(), 26u);
        const std::string h = fixture::output_bytes(w);
        ASSERT_EQ(h.size(), 26u);
        EXPECT_EQ(h.substr(0, 2), "BM");
        EXPECT_EQ(le32(h, 2), c.cbSize);
        EXPECT_EQ(le16(h, 6), 0);
        EXPECT_EQ(le16(h, 8), 0);
        EXPECT_EQ(le32(h, 10), c.offBits);
        // The 12-byte info header holds width and height as 16-bit fields, which is why 65535 is
        // the largest size tried.
        EXPECT_EQ(le32(h, 14), 12u);
        EXPECT_EQ(le16(h, 18), c.cx);
        EXPECT_EQ(le16(h, 20), c.cy);
        EXPECT_EQ(le16(h, 22), 1);
        EXPECT_EQ(le16(h, 24), c.depth);
    }
}

TEST(BitmapWriter, DepthFollowsTheGifBits) {
    // Only depths 1, 4 and 8 come out, so 2 and 3 bits widen to 4, and 5 to 7 widen to 8.
    const uint16_t expected[] = {1, 4, 4, 4, 8, 8, 8, 8};
    for (uint16_t bits = 1; bits <= 8; ++bits) EXPECT_EQ(pictorn::output_depth(bits), expected[bits - 1]) << bits;
}

TEST(BitmapWriter, ColourTablePaddedWithEntryZero) {
    struct Case {
        uint16_t gif_bits, depth;
    } cases[] = {{3, 4}, {1, 1}, {2, 4}, {4, 4}, {5, 8}, {8, 8}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.gif_bits) + " bits at depth " + std::to_string(c.depth));
        const std::string gif = fixture::color_table(c.gif_bits);
        pictorn::bitmap_writer w;
        w.set_header(1, 1, c.depth);
        w.out.reset(std::tmpfile());
        // The table's length follows the output depth, not the GIF's bits: 3 bits at depth 4 give
        // 8 real entries and 8 fillers.
        const uint32_t entries = 1u << c.depth;
        EXPECT_EQ(w.write_color_table(reinterpret_cast<const uint8_t*>(gif.data()), c.gif_bits), 3 * entries);
        const std::string t = fixture::output_bytes(w);
        ASSERT_EQ(t.size(), 3 * entries);
        for (uint32_t i = 0; i < entries; ++i) {
            // Entries past the GIF's own table repeat entry 0. The GIF stores red, green, blue and
            // the bitmap blue, green, red, so the outer two bytes swap.
            const uint32_t from = i < (1u << c.gif_bits) ? i : 0;
            EXPECT_EQ(t[3 * i], gif[3 * from + 2]) << "blue of " << i;
            EXPECT_EQ(t[3 * i + 1], gif[3 * from + 1]) << "green of " << i;
            EXPECT_EQ(t[3 * i + 2], gif[3 * from]) << "red of " << i;
        }
    }
}

TEST(BitmapWriter, GreyRampWithoutColourTable) {
    // Level i is i * 255 / (2^bits - 1) rounded down: for 3 bits, 2 * 255 / 7 = 72.86 gives 72.
    struct Case {
        uint16_t bits;
        std::vector<int> levels;
    } cases[] = {{1, {0, 255}}, {2, {0, 85, 170, 255}}, {3, {0, 36, 72, 109, 145, 182, 218, 255}}};
    for (const auto& c : cases) {
        auto ramp = pictorn::grey_ramp(c.bits);
        for (std::size_t i = 0; i < c.levels.size(); ++i)
            for (int ch = 0; ch < 3; ++ch) EXPECT_EQ(ramp[3 * i + static_cast<std::size_t>(ch)], c.levels[i]) << i;
    }
    auto ramp = pictorn::grey_ramp(8);
    for (std::size_t i = 0; i < 256; ++i) EXPECT_EQ(ramp[3 * i], i) << i;
}

// Hands `pixels` to putpixel and returns the rows of the file, top row first.
std::vector<std::string> rows_after(uint16_t cx, uint16_t cy, uint16_t depth, bool interlaced,
                                    const std::vector<int>& pixels, std::string* progress = nullptr,
                                    uint32_t* firstline = nullptr) {
    pictorn::bitmap_writer w;
    fixture::set_up_writer(w, cx, cy, depth, interlaced);
    // putpixel prints a progress line per finished row; capturing it keeps the test output
    // readable and lets callers compare the text.
    testing::internal::CaptureStdout();
    for (int p : pixels) w.putpixel(static_cast<int16_t>(p));
    std::string out = testing::internal::GetCapturedStdout();
    if (progress != nullptr) *progress = out;
    if (firstline != nullptr) *firstline = w.firstline;
    const std::string file = fixture::output_bytes(w);
    const uint32_t row = pictorn::row_size(cx, depth);
    const uint32_t off = w.bmphead.offBits;
    std::vector<std::string> rows;
    for (uint32_t r = 0; r < cy; ++r) {
        // Top row 0 is stored last: with cy = 3 and 4-byte rows it starts at off + 8.
        const std::size_t at = off + (cy - 1 - r) * static_cast<std::size_t>(row);
        // A file that ends too early yields a marker, so the comparison fails instead of substr
        // throwing.
        rows.push_back(at + row <= file.size() ? file.substr(at, row) : "(missing)");
    }
    return rows;
}

TEST(BitmapWriter, RowPacking) {
    // The first pixel takes the highest bits and the row is zero-filled to 4 bytes. Values keep
    // only their low bits: at depth 4, 20 is 0x14 and becomes 4, so {20, 0x1F, 0x7FFF} packs to 4F
    // F0.
    struct Case {
        const char* name;
        uint16_t cx, depth;
        std::vector<int> pixels;
        std::string row;
    } cases[] = {
        {"5 pixels at depth 4", 5, 4, {1, 2, 3, 4, 5}, std::string("\x12\x34\x50\x00", 4)},
        {"values cut to the depth", 3, 4, {20, 0x1F, 0x7FFF}, std::string("\x4F\xF0\x00\x00", 4)},
        {"3 pixels at depth 1", 3, 1, {1, 0, 1}, std::string("\xA0\x00\x00\x00", 4)},
        {"9 pixels at depth 1", 9, 1, {1, 1, 0, 0, 1, 0, 1, 1, 1}, std::string("\xCB\x80\x00\x00", 4)},
        {"values cut to one bit", 2, 1, {2, 3}, std::string("\x40\x00\x00\x00", 4)},
        {"5 pixels at depth 8", 5, 8, {1, 255, 256, 7, 0}, std::string("\x01\xFF\x00\x07\x00\x00\x00\x00", 8)},
    };
    for (const auto& c : cases) {
        auto rows = rows_after(c.cx, 1, c.depth, false, c.pixels);
        EXPECT_EQ(rows[0], c.row) << c.name;
    }
}

// Row r of a cx = 1 image gets the number of rows completed before it, so the file
// shows the order in which the rows arrived.
TEST(BitmapWriter, RowOrders) {
    // Interlaced rows arrive in four passes: every 8th from 0, every 8th from 4, every 4th from 2,
    // every 2nd from 1. A pass that starts below the image is skipped, so 3 rows arrive as 0, 2,
    // 1.
    struct Case {
        uint16_t cy;
        bool interlaced;
        std::vector<int> order;
    } cases[] = {
        {10, true, {0, 8, 4, 2, 6, 1, 3, 5, 7, 9}},
        {3, true, {0, 2, 1}},
        {1, true, {0}},
        {2, true, {0, 1}},
        {5, true, {0, 4, 2, 1, 3}},
        {17, true, {0, 8, 16, 4, 12, 2, 6, 10, 14, 1, 3, 5, 7, 9, 11, 13, 15}},
        {4, false, {0, 1, 2, 3}},
        {1, false, {0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.cy) + (c.interlaced ? " rows interlaced" : " rows"));
        std::vector<int> pixels;
        for (uint16_t k = 0; k < c.cy; ++k) pixels.push_back(k);
        std::string progress;
        uint32_t firstline = 0;
        auto rows = rows_after(1, c.cy, 8, c.interlaced, pixels, &progress, &firstline);
        std::string expected_progress;
        for (std::size_t k = 0; k < c.order.size(); ++k) {
            const auto r = static_cast<std::size_t>(c.order[k]);
            // Pixel k completes row order[k], so that row holds k and three padding bytes.
            EXPECT_EQ(rows[r], std::string(1, static_cast<char>(k)) + std::string(3, '\0')) << "row " << r;
            expected_progress += "Line #" + std::to_string(r) + "             \r";
        }
        EXPECT_EQ(progress, expected_progress);
        // The top row's position, the last row slot in the file, is expected after the final pixel
        // for both row orders.
        const uint32_t expected_firstline = 794u + (c.cy - 1u) * 4u;
        EXPECT_EQ(firstline, expected_firstline);
    }
}

TEST(BitmapWriter, PixelsAfterTheLastRowAreDropped) {
    for (bool interlaced : {false, true}) {
        pictorn::bitmap_writer w;
        fixture::set_up_writer(w, 3, 2, 8, interlaced);
        testing::internal::CaptureStdout();
        // The first six pixels, 10 to 15, fill both rows; the hundred 99s must change neither file
        // nor progress text. Two interlaced rows arrive as 0, 1, so both modes share one
        // expectation.
        for (int p = 0; p < 6 + 100; ++p) w.putpixel(static_cast<int16_t>(p < 6 ? 10 + p : 99));
        const std::string progress = testing::internal::GetCapturedStdout();
        const std::string file = fixture::output_bytes(w);
        ASSERT_EQ(file.size(), 794u + 2 * 4) << interlaced;
        EXPECT_EQ(file.substr(794), std::string("\x0D\x0E\x0F\x00\x0A\x0B\x0C\x00", 8)) << interlaced;
        EXPECT_EQ(progress, "Line #0             \rLine #1             \r") << interlaced;
    }
}

// 65535 interlaced rows: row numbers and file positions past 16 bits.
TEST(BitmapWriter, TallestInterlacedImageKeepsEveryRowInPlace) {
    const uint16_t cy = 65535;
    pictorn::bitmap_writer w;
    fixture::set_up_writer(w, 1, cy, 8, true);
    const std::vector<int> order = fixture::interlaced_row_order(cy);
    testing::internal::CaptureStdout();
    // Taking the row number modulo 251 fits a byte, yet a row misplaced by 256 or 65536 still
    // shows a different value, which modulo 256 would hide.
    for (std::size_t k = 0; k < order.size(); ++k) w.putpixel(static_cast<int16_t>(order[k] % 251));
    (void)testing::internal::GetCapturedStdout();
    const std::string file = fixture::output_bytes(w);
    ASSERT_EQ(file.size(), 794u + 4u * cy);
    // Mismatches are counted so that a failure gives one message, not thousands.
    int wrong = 0;
    for (uint32_t r = 0; r < cy; ++r)
        if (static_cast<uint8_t>(file[794 + 4 * (cy - 1 - r)]) != r % 251) ++wrong;
    EXPECT_EQ(wrong, 0);
}

}  // namespace
