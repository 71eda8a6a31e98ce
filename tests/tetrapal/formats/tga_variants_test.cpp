// Targa variant headers: which image types, depths, maps and sizes are accepted, what
// they are read as, and where the pixel data is found after the image ID and the map.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "tetrapal/formats/tga_variants.h"
#include "tga_writer.h"

namespace {

using tetrapal::tga_pixel_kind;
using tetrapal::tga_variant;
using tetrapal::tga_variant_fault;
using fault = tga_variant_fault;

// Checks how Targa headers are read, by two routes. A table of field values is packed into 18
// bytes in memory and given straight to tga_check_header, which gets no file, so a row can claim
// sizes and maps with no data behind them. The other tests write real files with the tests' writer
// and open them with tga_open_variant, which must also load the colour map: cut short, they must
// give a header fault; whole, they must give the map's colours.
struct header_case {
    const char* name;
    uint8_t map_type, image_type;
    uint16_t map_length;
    uint8_t entry_size, depth;
    uint16_t width, height;
    fault expect;
    tga_pixel_kind kind;
};

// Rows that expect a fault leave the kind empty, since the test stops before comparing it. A map
// type of 1 with a length of 0 counts as a missing map, and a bad entry size is a fault even in a
// true-colour file that doesn't use its map.
const header_case header_cases[] = {
    {"true colour 24", 0, 2, 0, 0, 24, 3, 2, fault::ok, tga_pixel_kind::bgr24},
    {"true colour 32", 0, 2, 0, 0, 32, 3, 2, fault::ok, tga_pixel_kind::bgrx32},
    {"true colour 16", 0, 2, 0, 0, 16, 3, 2, fault::ok, tga_pixel_kind::rgb555},
    {"true colour 15", 0, 10, 0, 0, 15, 3, 2, fault::ok, tga_pixel_kind::rgb555},
    {"true colour with a map", 1, 10, 4, 16, 24, 3, 2, fault::ok, tga_pixel_kind::bgr24},
    {"grey", 0, 3, 0, 0, 8, 3, 2, fault::ok, tga_pixel_kind::grey8},
    {"grey run-length", 0, 11, 0, 0, 8, 3, 2, fault::ok, tga_pixel_kind::grey8},
    {"mapped 8", 1, 1, 256, 24, 8, 3, 2, fault::ok, tga_pixel_kind::index8},
    {"mapped 16, 15-bit map", 1, 9, 300, 15, 16, 3, 2, fault::ok, tga_pixel_kind::index16},
    {"mapped, 32-bit map", 1, 1, 2, 32, 8, 65535, 65535, fault::ok, tga_pixel_kind::index8},
    {"map type 2", 2, 2, 0, 0, 24, 3, 2, fault::unknown_map_type, {}},
    {"no image data", 0, 0, 0, 0, 24, 3, 2, fault::unknown_image_type, {}},
    {"type 4", 0, 4, 0, 0, 24, 3, 2, fault::unknown_image_type, {}},
    {"type 8", 0, 8, 0, 0, 24, 3, 2, fault::unknown_image_type, {}},
    {"type 32 (Huffman)", 0, 32, 0, 0, 24, 3, 2, fault::unknown_image_type, {}},
    {"type 18", 0, 18, 0, 0, 24, 3, 2, fault::unknown_image_type, {}},
    {"mapped without a map", 0, 1, 0, 0, 8, 3, 2, fault::map_missing, {}},
    {"mapped, map of no entries", 1, 9, 0, 24, 8, 3, 2, fault::map_missing, {}},
    {"map entries of 8 bits", 1, 1, 16, 8, 8, 3, 2, fault::bad_map_entry_size, {}},
    {"map entries of 0 bits", 1, 1, 16, 0, 8, 3, 2, fault::bad_map_entry_size, {}},
    {"true colour, map entries of 17 bits", 1, 2, 16, 17, 24, 3, 2, fault::bad_map_entry_size, {}},
    {"true colour 8", 0, 2, 0, 0, 8, 3, 2, fault::bad_pixel_depth, {}},
    {"true colour 0", 0, 10, 0, 0, 0, 3, 2, fault::bad_pixel_depth, {}},
    {"grey 16", 0, 3, 0, 0, 16, 3, 2, fault::bad_pixel_depth, {}},
    {"grey 24", 0, 11, 0, 0, 24, 3, 2, fault::bad_pixel_depth, {}},
    {"mapped 24", 1, 1, 16, 24, 24, 3, 2, fault::bad_pixel_depth, {}},
    {"width 0", 0, 2, 0, 0, 24, 0, 2, fault::no_pixels, {}},
    {"height 0", 0, 10, 0, 0, 24, 3, 0, fault::no_pixels, {}},
};

TEST(TgaHeader, AcceptsTheVariantsAndNamesEachFault)
{
    for (const header_case& c : header_cases) {
        uint8_t b[18] = {};
        b[0] = 5;  // an image ID of 5 bytes
        b[1] = c.map_type;
        b[2] = c.image_type;
        b[3] = 7;  // first entry
        // Fields of two bytes are stored low byte first: a map length of 300 becomes 44 here and 1
        // in the next byte.
        b[5] = static_cast<uint8_t>(c.map_length);
        b[6] = static_cast<uint8_t>(c.map_length >> 8);
        b[7] = c.entry_size;
        b[12] = static_cast<uint8_t>(c.width);
        b[13] = static_cast<uint8_t>(c.width >> 8);
        b[14] = static_cast<uint8_t>(c.height);
        b[15] = static_cast<uint8_t>(c.height >> 8);
        b[16] = c.depth;
        // Sets both origin bits, 0x20 for top row first and 0x10 for right to left, which the
        // accepted rows check below.
        b[17] = 0x30;
        tga_variant v;
        // The 100 is the header's place in the file, so the starts found must be counted from
        // there and not from 0.
        const fault f = tetrapal::tga_check_header(b, 100, v);
        EXPECT_EQ(f, c.expect) << c.name;
        if (f != fault::ok) {
            EXPECT_TRUE(tetrapal::tga_header_fault(f)) << c.name;
            continue;
        }
        EXPECT_EQ(v.kind, c.kind) << c.name;
        // Bit 8 of the image type marks run-length data: 10 is type 2 with it set, 11 is type 3.
        EXPECT_EQ(v.run_length, (c.image_type & 8) != 0) << c.name;
        EXPECT_TRUE(v.top_first && v.right_to_left) << c.name;
        EXPECT_EQ(v.width, c.width) << c.name;
        EXPECT_EQ(v.height, c.height) << c.name;
        // The pixel data follows the header, the ID and the map (entries of whole bytes).
        const int64_t map_bytes = c.map_type == 1 ? int64_t{c.map_length} * ((c.entry_size + 7) / 8) : 0;
        EXPECT_EQ(v.map_start, 100 + 18 + 5) << c.name;
        // With 300 entries of 15 bits, each takes (15 + 7) / 8 = 2 bytes, so the data starts at
        // 100 + 18 + 5 + 600 = 723. A map that a true-colour file doesn't use is skipped in the
        // same way.
        EXPECT_EQ(v.data_start, 100 + 18 + 5 + map_bytes) << c.name;
    }
}

using tgafix::file_of;

TEST(TgaHeader, ShortHeaderAndShortMapAreHeaderFaults)
{
    tgafix::tga_form mapped;
    mapped.image_type = 1;
    mapped.pixel_depth = 8;
    mapped.map_entry_size = 32;
    const std::string whole = tgafix::tga_file(tgafix::few_color_picture(4, 3, 1, 5), mapped);
    // The low byte of the map length is enough for so few colours, and each 32-bit entry takes 4
    // bytes; 5 entries would end at 18 + 20 = 38.
    const std::size_t map_end = 18 + 4 * std::size_t{static_cast<uint8_t>(whole[5])};
    struct {
        std::size_t keep;
        fault expect;
    } cuts[] = {{0, fault::short_header}, {17, fault::short_header}, {18, fault::short_color_map},
                {map_end - 1, fault::short_color_map}};
    // The cuts lie on both sides of each limit: 17 bytes lack one of the header, 18 hold all of it
    // but no map, and the last cut lacks only the map's final byte.
    for (const auto& cut : cuts) {
        auto f = file_of(whole.substr(0, cut.keep));
        tetrapal::tga_unpacker u;
        const fault got = tetrapal::tga_open_variant(f.get(), u);
        EXPECT_EQ(got, cut.expect) << cut.keep << " bytes";
        EXPECT_TRUE(tetrapal::tga_header_fault(got));
    }
}

TEST(TgaHeader, MapEntriesOfEverySizeBecomeTriples)
{
    // Two colours of 5-bit levels, so that every entry size holds them exactly.
    tgafix::picture p{2, 1, {tgafix::level5(1), tgafix::level5(30), tgafix::level5(17),
                             tgafix::level5(31), 0, tgafix::level5(3)}};
    for (uint8_t size : {uint8_t{15}, uint8_t{16}, uint8_t{24}, uint8_t{32}}) {
        tgafix::tga_form form;
        form.image_type = 1;
        form.pixel_depth = 8;
        form.map_entry_size = size;
        // The two entries are numbered 250 and 251, so their indices still fit the 8-bit pixels.
        form.first_entry = 250;
        auto f = file_of(tgafix::tga_file(p, form));
        tetrapal::tga_unpacker u;
        ASSERT_EQ(tetrapal::tga_open_variant(f.get(), u), fault::ok) << int(size);
        EXPECT_EQ(u.color_map().first_entry, 250);
        // The map can be compared with the picture itself because its two pixels differ in colour,
        // giving one entry each in pixel order; no padding stands for the entries below 250.
        EXPECT_EQ(u.color_map().bgr, p.bgr) << int(size);
    }
}

}  // namespace
