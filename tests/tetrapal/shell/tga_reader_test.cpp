// Targa reader: header checks, block loads in both row orders, and the row
// counter the run shows before each load.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "tetrapal/formats/tga_reader.h"
#include "tetrapal/run/source_rows.h"
#include "tests/tetrapal/formats/tga_writer.h"
#include "tga_fixture.h"

namespace {

using namespace tetrapal;
using tetrafix::image;
using tetrafix::tga_bytes;

using common::file_ptr;
using tgafix::file_of;

// An image whose pixel (x, y) is (y, x, y ^ x) in its low bytes: every row differs.
image numbered_image(int width, int height)
{
    image img{width, height, std::vector<uint8_t>(static_cast<std::size_t>(width * height * 3))};
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // Red repeats every 256 rows, so blue mixes in the high part of y: rows 0 and 256 both
            // have red 0, but blue is x in one and x ^ 1 in the other.
            img.set(x, y, static_cast<uint8_t>(y), static_cast<uint8_t>(x),
                    static_cast<uint8_t>((y >> 8) ^ x));
        }
    }
    return img;
}

// The row y of img as the reader hands it out: blue, green, red per pixel.
std::string bgr_row(const image& img, int y)
{
    // Byte order is that of the file, not of the image struct, so the rows can be compared with
    // the reader's without conversion.
    std::string s;
    for (int x = 0; x < img.width; ++x) {
        const auto at = static_cast<std::size_t>((y * img.width + x) * 3);
        s += static_cast<char>(img.rgb[at + 2]);
        s += static_cast<char>(img.rgb[at + 1]);
        s += static_cast<char>(img.rgb[at]);
    }
    return s;
}

// Opens bytes, reads every row; returns the rows and the console output.
struct pass {
    // The start value -1 differs from the 0 of a successful open.
    int16_t open_status = -1;
    std::vector<std::string> rows;
    bool null_after = false;
    std::string console;
};

// The console of a run into a file: the row counter as "%3d" and three backspaces.
common::diagnostics plain_diag{"tetrapal"};
console plain()
{
    return console{&plain_diag, false};
}

// Opens and reads as the run does: tga_open, the first block, then the rows,
// with the row counter shown on a plain console.
tga_fault open_as_run(tga_reader& r, std::FILE* f)
{
    const tga_fault fault = tga_open(r, f);
    return fault != tga_ok ? fault : load_block(plain(), r);
}

pass read_all(tga_reader& r, std::FILE* f, int rows_to_ask)
{
    pass p;
    testing::internal::CaptureStdout();
    p.open_status = open_as_run(r, f);
    if (p.open_status == 0) {
        for (int i = 0; i < rows_to_ask; ++i) {
            const uint8_t* row = next_source_row(plain(), r);
            if (row == nullptr) {
                p.null_after = true;
                break;
            }
            p.rows.emplace_back(reinterpret_cast<const char*>(row), r.row_bytes);
        }
    }
    p.console = testing::internal::GetCapturedStdout();
    return p;
}

TEST(TgaReader, BlockSizesFollowTheWidth)
{
    tga_reader r;
    struct Case {
        int width;
        uint16_t rows_per_block, block_bytes;
    } cases[] = {{640, 34, 65280}, {1024, 21, 64512}, {100, 218, 65400}, {1, 21840, 65520},
                 {21840, 1, 65520}, {21839, 1, 65517}};
    for (const Case& c : cases) {
        const file_ptr f = file_of(tga_bytes(tetrafix::flat_image(c.width, 1, 1, 2, 3), true));
        const pass p = read_all(r, f.get(), 1);
        ASSERT_EQ(p.open_status, 0) << c.width;
        EXPECT_EQ(r.row_bytes, 3 * c.width);
        EXPECT_EQ(r.rows_per_block, c.rows_per_block) << c.width;
        EXPECT_EQ(r.block_bytes, c.block_bytes) << c.width;
    }
}

TEST(TgaReader, BothRowOrdersHandOutTopRowFirst)
{
    tga_reader r;
    // 100 rows of 640 pixels: three blocks of 34, 34 and 32 rows.
    const image img = numbered_image(640, 100);
    for (const bool top_first : {true, false}) {
        const file_ptr f = file_of(tga_bytes(img, top_first));
        const pass p = read_all(r, f.get(), 100);
        ASSERT_EQ(p.open_status, 0);
        ASSERT_EQ(p.rows.size(), 100u) << top_first;
        for (int y = 0; y < 100; ++y) ASSERT_EQ(p.rows[static_cast<std::size_t>(y)], bgr_row(img, y)) << y;
        // The counter shows the rows not yet loaded at each load.
        EXPECT_EQ(p.console, "100\b\b\b 66\b\b\b 32\b\b\b") << top_first;
        EXPECT_EQ(r.rows_left, -2);
    }
}

TEST(TgaReader, BottomRowFirstLoadsTheFileFromItsEnd)
{
    tga_reader r;
    // With 34 rows per block the loads read file rows 66-99, 32-65 and 0-31:
    // after each load the file stands right after the rows it read.
    const image img = numbered_image(640, 100);
    const file_ptr f = file_of(tga_bytes(img, false));
    testing::internal::CaptureStdout();
    ASSERT_EQ(open_as_run(r, f.get()), 0);
    std::vector<long> after_load;
    after_load.push_back(std::ftell(f.get()));
    for (int i = 0; i < 100; ++i) {
        const bool load = r.rows_in_block < 1;
        ASSERT_NE(next_source_row(plain(), r), nullptr);
        if (load) after_load.push_back(std::ftell(f.get()));
    }
    (void)testing::internal::GetCapturedStdout();
    const long row = 1920;
    EXPECT_EQ(after_load, (std::vector<long>{18 + 100 * row, 18 + 66 * row, 18 + 32 * row}));
}

TEST(TgaReader, ImageIdIsSkipped)
{
    tga_reader r;
    const image img = numbered_image(5, 3);
    const file_ptr f = file_of(tga_bytes(img, true, 255));
    const pass p = read_all(r, f.get(), 3);
    ASSERT_EQ(p.open_status, 0);
    EXPECT_EQ(r.data_start, 273);
    ASSERT_EQ(p.rows.size(), 3u);
    EXPECT_EQ(p.rows[0], bgr_row(img, 0));
}

TEST(TgaReader, RightToLeftRowsAreMirroredOtherBitsIgnored)
{
    tga_reader r;
    const image img = numbered_image(7, 4);
    // 0x28: top row first with 8 attribute bits; 0x10: bottom row first, each row
    // stored right to left, handed out mirrored; the attribute and interleave bits
    // change nothing.
    struct Case {
        uint8_t descriptor;
        bool stored_top_first;
        bool right_to_left;
    } cases[] = {{0x28, true, false}, {0x10, false, true}, {0x2F, true, false}, {0xDF, false, true}, {0xCF, false, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "descriptor " << int{c.descriptor});
        image stored = img;
        if (c.right_to_left) {
            for (int y = 0; y < img.height; ++y) {
                for (int x = 0; x < img.width; ++x) {
                    const auto from = static_cast<std::size_t>((y * img.width + img.width - 1 - x) * 3);
                    stored.set(x, y, img.rgb[from], img.rgb[from + 1], img.rgb[from + 2]);
                }
            }
        }
        std::string bytes = tga_bytes(stored, c.stored_top_first);
        bytes[17] = static_cast<char>(c.descriptor);
        const file_ptr f = file_of(bytes);
        const pass p = read_all(r, f.get(), 4);
        ASSERT_EQ(p.open_status, 0);
        ASSERT_EQ(p.rows.size(), 4u);
        for (int y = 0; y < 4; ++y) EXPECT_EQ(p.rows[static_cast<std::size_t>(y)], bgr_row(img, y)) << y;
    }
}

TEST(TgaReader, UnsupportedFiles)
{
    tga_reader r;
    const image img = numbered_image(4, 3);
    const std::string good = tga_bytes(img, true);
    auto with = [&](int offset, int value) {
        std::string s = good;
        s[static_cast<std::size_t>(offset)] = static_cast<char>(value);
        return s;
    };
    auto with16 = [&](int offset, int value) {
        return with(offset, value & 0xFF).replace(static_cast<std::size_t>(offset) + 1, 1, 1,
                                                  static_cast<char>(value >> 8));
    };
    struct Case {
        const char* name;
        std::string bytes;
        tga_fault fault;
        const char* console;  // what the reader prints before failing
    } cases[] = {
        {"empty file", "", tga_short_header, ""},
        {"two bytes", good.substr(0, 2), tga_short_header, ""},
        {"short colour map spec", good.substr(0, 7), tga_short_header, ""},
        {"short image spec", good.substr(0, 17), tga_short_header, ""},
        // The variants' own header checks.
        {"image type 4", with(2, 4), tga_variant_header, ""},
        {"colour map type 2", with(1, 2), tga_variant_header, ""},
        {"colour-mapped without a map", with(2, 1), tga_variant_header, ""},
        {"7 bits per pixel", with(16, 7), tga_variant_header, ""},
        // A variant's pixel data that ends inside the first block.
        {"32 bits per pixel, data for 24", with(16, 32), tga_variant_data, "  3\b\b\b"},
        {"width 0", with16(12, 0), tga_bad_width, ""},
        // Any other width and height is read; these files are too short for them.
        {"width 21841", with16(12, 21841), tga_short_block, "  3\b\b\b"},
        {"width 65535", with16(12, 65535), tga_short_block, "  3\b\b\b"},
        {"height 0", with16(14, 0), tga_no_rows_left, "  0\b\b\b"},
        {"height 32768", with16(14, 32768), tga_short_block, "32768\b\b\b"},
        {"first block short", good.substr(0, good.size() - 1), tga_short_block, "  3\b\b\b"},
        {"no pixel data", good.substr(0, 18), tga_short_block, "  3\b\b\b"},
        {"id longer than the file", with(0, 200), tga_short_block, "  3\b\b\b"},
    };
    for (const Case& c : cases) {
        const file_ptr f = file_of(c.bytes);
        testing::internal::CaptureStdout();
        EXPECT_EQ(open_as_run(r, f.get()), c.fault) << c.name;
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.console) << c.name;
    }
}

TEST(TgaReader, RowsLongerThanABlockAreBlocksOfTheirOwn)
{
    // 30000 pixels make rows of 90000 bytes, read in pieces of at most 65520 into
    // a block of one row; 21840 pixels is the widest that still fits one block.
    tga_reader r;
    const struct {
        int width;
        uint32_t rows_per_block, block_bytes;
    } cases[] = {{21840, 1, 65520}, {21841, 1, 65523}, {30000, 1, 90000}, {65535, 1, 196605}};
    for (const auto& c : cases) {
        const image img = numbered_image(c.width, 3);
        for (const bool top_first : {true, false}) {
            SCOPED_TRACE(testing::Message() << c.width << (top_first ? " top first" : " bottom first"));
            const file_ptr f = file_of(tga_bytes(img, top_first));
            const pass p = read_all(r, f.get(), 3);
            ASSERT_EQ(p.open_status, 0);
            EXPECT_EQ(r.rows_per_block, c.rows_per_block);
            EXPECT_EQ(r.block_bytes, c.block_bytes);
            ASSERT_EQ(p.rows.size(), 3u);
            for (int y = 0; y < 3; ++y) EXPECT_EQ(p.rows[static_cast<std::size_t>(y)], bgr_row(img, y)) << y;
            EXPECT_EQ(p.console, "  3\b\b\b  2\b\b\b  1\b\b\b");
        }
    }
}

TEST(TgaReader, TheReaderItselfPrintsNothing)
{
    // Opening, loading blocks and handing out rows are silent: the row counter
    // is its caller's (a question about a destination shows none).
    tga_reader r;
    const file_ptr f = file_of(tga_bytes(numbered_image(640, 100), false));
    testing::internal::CaptureStdout();
    ASSERT_EQ(tga_open(r, f.get()), tga_ok);
    ASSERT_EQ(tga_read_block(r), tga_ok);
    for (int i = 0; i < 101; ++i) (void)tga_next_row(r);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

TEST(TgaReader, ShortPixelData)
{
    tga_reader r;
    const image img = numbered_image(640, 100);
    const std::size_t cut = 18 + 50 * 1920;
    {
        // Top row first: the first block (34 rows) is whole, the second is short.
        std::string bytes = tga_bytes(img, true);
        bytes.resize(cut);
        const file_ptr f = file_of(bytes);
        const pass p = read_all(r, f.get(), 100);
        ASSERT_EQ(p.open_status, 0);
        EXPECT_EQ(p.rows.size(), 34u);
        EXPECT_TRUE(p.null_after);
        EXPECT_EQ(p.console, "100\b\b\b 66\b\b\b");
    }
    {
        // Bottom row first the first block is the end of the data: not supported.
        std::string bytes = tga_bytes(img, false);
        bytes.resize(cut);
        const file_ptr f = file_of(bytes);
        EXPECT_EQ(read_all(r, f.get(), 100).open_status, tga_short_block);
    }
}

TEST(TgaReader, AfterTheLastRowOnlyNullAndTheCounter)
{
    tga_reader r;
    const image img = numbered_image(3, 2);
    const file_ptr f = file_of(tga_bytes(img, true));
    pass p = read_all(r, f.get(), 2);
    ASSERT_EQ(p.rows.size(), 2u);
    testing::internal::CaptureStdout();
    EXPECT_EQ(next_source_row(plain(), r), nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "-7278\b\b\b");
}

TEST(TgaReader, RewindStartsAgainAtTheTopRow)
{
    tga_reader r;
    const image img = numbered_image(640, 40);
    for (const bool top_first : {true, false}) {
        const file_ptr f = file_of(tga_bytes(img, top_first));
        const pass p = read_all(r, f.get(), 40);
        ASSERT_EQ(p.rows.size(), 40u);
        testing::internal::CaptureStdout();
        ASSERT_EQ(tga_rewind(r), 0);
        ASSERT_EQ(load_block(plain(), r), 0);
        std::vector<std::string> again;
        for (int i = 0; i < 40; ++i) {
            const uint8_t* row = next_source_row(plain(), r);
            ASSERT_NE(row, nullptr);
            again.emplace_back(reinterpret_cast<const char*>(row), r.row_bytes);
        }
        EXPECT_EQ(testing::internal::GetCapturedStdout(), " 40\b\b\b  6\b\b\b");
        EXPECT_EQ(again, p.rows);
    }
}

}  // namespace
