// The unpacker over files of the tests' writer: every variant in every origin gives the
// pixels of its picture, top row first, as its uncompressed 24-bit twin does; damaged
// pixel data gives its named fault when the row is read; checkpoints give back the
// same rows, from inside the buffer or after a seek.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "tetrapal/formats/tga_variants.h"
#include "tga_writer.h"

namespace {

using tetrapal::tga_variant_fault;
using fault = tga_variant_fault;
using tgafix::picture;
using tgafix::read_top_first;
using tgafix::tga_file;
using tgafix::tga_form;

enum class source { any, five_bit, few, grey };

struct variant_case {
    const char* name;
    uint8_t image_type, depth, entry_size;
    uint16_t first_entry;
    source pixels;
};

const variant_case variant_cases[] = {
    {"24", 2, 24, 0, 0, source::any},
    {"32", 2, 32, 0, 0, source::any},
    {"16", 2, 16, 0, 0, source::five_bit},
    {"15", 2, 15, 0, 0, source::five_bit},
    {"grey", 3, 8, 0, 0, source::grey},
    {"mapped 8, 24-bit map", 1, 8, 24, 0, source::few},
    {"mapped 8, 15-bit map from 40", 1, 8, 15, 40, source::few},
    {"mapped 16, 16-bit map from 1000", 1, 16, 16, 1000, source::few},
    {"mapped 8, 32-bit map", 1, 8, 32, 3, source::few},
    {"rle 24", 10, 24, 0, 0, source::any},
    {"rle 32", 10, 32, 0, 0, source::any},
    {"rle 16", 10, 16, 0, 0, source::five_bit},
    {"rle 15", 10, 15, 0, 0, source::five_bit},
    {"rle grey", 11, 8, 0, 0, source::grey},
    {"rle mapped 8, 15-bit map", 9, 8, 15, 0, source::few},
    {"rle mapped 16, 24-bit map from 65000", 9, 16, 24, 65000, source::few},
    {"rle mapped 8, 32-bit map from 5", 9, 8, 32, 5, source::few},
};

picture picture_of(source s, std::size_t width, std::size_t height, uint32_t seed)
{
    switch (s) {
    case source::any: return tgafix::any_picture(width, height, seed);
    case source::five_bit: return tgafix::five_bit_picture(width, height, seed);
    case source::few: return tgafix::few_color_picture(width, height, seed, 200);
    case source::grey: return tgafix::grey_picture(width, height, seed);
    }
    return {};
}

// Every variant, origin and packet layout, read in blocks of several sizes, gives the
// picture; so does its uncompressed 24-bit twin stored top row first.
TEST(TgaUnpacker, EveryVariantInEveryOriginGivesItsPicture)
{
    const struct {
        std::size_t width, height;
    } sizes[] = {{1, 1}, {7, 5}, {129, 3}, {3, 130}};
    for (const variant_case& c : variant_cases) {
        for (const auto& size : sizes) {
            const picture p = picture_of(c.pixels, size.width, size.height, 11);
            tga_form twin;
            const auto twin_read = read_top_first(tga_file(p, twin), 4);
            ASSERT_EQ(twin_read.fault, fault::ok);
            ASSERT_EQ(twin_read.bgr, p.bgr);
            for (int origin : {0x00, 0x10, 0x20, 0x30}) {
                for (bool per_row : {false, true}) {
                    if (per_row && c.image_type < 9) continue;
                    tga_form form;
                    form.image_type = c.image_type;
                    form.pixel_depth = c.depth;
                    form.map_entry_size = c.entry_size;
                    form.first_entry = c.first_entry;
                    form.descriptor = static_cast<uint8_t>(origin | 0x08);  // 8 attribute bits: ignored
                    form.id_length = 9;
                    form.packets_per_row = per_row;
                    const std::string bytes = tga_file(p, form);
                    for (uint32_t block_rows : {1u, 3u, 64u, 1000u}) {
                        const auto got = read_top_first(bytes, block_rows);
                        SCOPED_TRACE(testing::Message() << c.name << " " << size.width << "x" << size.height
                                                        << " origin " << int(origin) << (per_row ? " per row" : "")
                                                        << " blocks of " << block_rows);
                        ASSERT_EQ(got.fault, fault::ok);
                        ASSERT_EQ(got.bgr, twin_read.bgr);
                    }
                }
            }
        }
    }
}

// A picture larger than the unpacker's buffer, stored bottom row first with packets
// across row ends: blocks far apart in the file need seeks, near ones do not.
TEST(TgaUnpacker, LargeBottomFirstRunLengthFileReadsTopFirst)
{
    const picture p = tgafix::any_picture(800, 401, 5);
    for (uint8_t type : {uint8_t{2}, uint8_t{10}}) {
        tga_form form;
        form.image_type = type;
        form.descriptor = 0x10;
        const std::string bytes = tga_file(p, form);
        ASSERT_GT(bytes.size(), 2 * tetrapal::tga_unpacker::buffer_bytes);
        for (uint32_t block_rows : {72u, 7u}) {
            const auto got = read_top_first(bytes, block_rows);
            ASSERT_EQ(got.fault, fault::ok) << int(type) << " " << block_rows;
            // Right-to-left in the file is mirrored back: the picture comes out as drawn.
            EXPECT_TRUE(got.bgr == p.bgr) << int(type) << " " << block_rows;
        }
    }
}

using tgafix::file_of;

// A checkpoint taken inside a run that crosses a row end, restored after the rest of
// the file was read (so that its place is no longer buffered) and again at once (still
// buffered), continues with the same rows.
TEST(TgaUnpacker, CheckpointsRestoreTheRunInProgress)
{
    // Rows of 50 pixels, the first 300 of one colour: runs of 128 from row 0 to row 2
    // and on; the rest is noise, so that the file is many buffers long.
    picture p = tgafix::any_picture(50, 4000, 9);
    for (std::size_t i = 0; i < 300 * 3; ++i) p.bgr[i] = static_cast<uint8_t>(i % 3 + 40);
    tga_form form;
    form.image_type = 10;
    const std::string bytes = tga_file(p, form);
    auto f = file_of(bytes);
    tetrapal::tga_unpacker u;
    ASSERT_EQ(tetrapal::tga_open_variant(f.get(), u), fault::ok);

    std::vector<uint8_t> row(150);
    std::vector<std::vector<uint8_t>> rows;
    tetrapal::tga_checkpoint mid;
    for (uint32_t r = 0; r < 4000; ++r) {
        if (r == 1) mid = u.checkpoint();
        ASSERT_EQ(u.unpack_row(row.data()), fault::ok) << r;
        rows.push_back(row);
    }
    EXPECT_EQ(u.unpack_row(row.data()), fault::no_such_row);
    ASSERT_NE(mid.run_left, 0) << "the checkpoint should lie inside a run";
    ASSERT_TRUE(mid.in_run);

    for (int again = 0; again < 2; ++again) {
        ASSERT_EQ(u.restore(mid), fault::ok);
        for (uint32_t r = 1; r < 4000; ++r) {
            ASSERT_EQ(u.unpack_row(row.data()), fault::ok) << r;
            ASSERT_EQ(row, rows[r]) << "row " << r << " pass " << again;
            if (again == 1 && r == 2) break;  // restore while the place is buffered
        }
    }
    ASSERT_EQ(u.restore(u.start_point()), fault::ok);
    ASSERT_EQ(u.unpack_row(row.data()), fault::ok);
    EXPECT_EQ(row, rows[0]);
    tetrapal::tga_checkpoint bad = mid;
    bad.offset = 3;  // inside the header
    EXPECT_EQ(u.restore(bad), fault::no_such_row);
}

// Damaged pixel data: the header opens, the fault shows at the row that meets it, the
// rows before it come out whole, and every later row fails the same way.
TEST(TgaUnpacker, DamagedDataFailsAtItsRowWithItsFault)
{
    const picture flat{4, 3, std::vector<uint8_t>(4 * 3 * 3, 9)};
    tga_form rle;
    rle.image_type = 10;
    const std::string one_run = tga_file(flat, rle);  // header, then one run of 12: 0x8b + pixel
    ASSERT_EQ(one_run.size(), 18u + 4u);

    tga_form mapped;
    mapped.image_type = 1;
    mapped.pixel_depth = 8;
    mapped.first_entry = 10;
    const picture three = tgafix::few_color_picture(4, 3, 2, 3);
    const std::string plain_mapped = tga_file(three, mapped);
    const std::size_t map_entries = static_cast<uint8_t>(plain_mapped[5]);
    const std::size_t mapped_data = 18 + 3 * map_entries;

    tga_form rle_mapped = mapped;
    rle_mapped.image_type = 9;

    struct damage {
        const char* name;
        std::string bytes;
        fault expect;
        std::size_t rows_before;
    };
    std::vector<damage> cases;
    {
        std::string b = one_run;
        b[18] = static_cast<char>(0x8c);  // a run of 13 pixels: one past the image
        cases.push_back({"run past the last pixel", b, fault::run_past_image, 2});
    }
    {
        std::string b = one_run;
        b[18] = static_cast<char>(0x87);  // a run of 8, then the data ends
        cases.push_back({"data ends before a packet", b, fault::data_ends, 2});
    }
    {
        std::string b = one_run.substr(0, 18);
        b += static_cast<char>(0x0b);  // 12 raw pixels, 2 of them present
        b += std::string(6, '\x40');
        cases.push_back({"data ends inside a raw packet", b, fault::data_ends, 0});
    }
    {
        std::string b = one_run.substr(0, 20);  // a run whose pixel is cut short
        cases.push_back({"data ends inside a run's pixel", b, fault::data_ends, 0});
    }
    cases.push_back({"uncompressed data ends", tga_file(flat, tga_form{}).substr(0, 18 + 12 * 2 + 5),
                     fault::data_ends, 2});
    {
        std::string b = plain_mapped;
        b[mapped_data + 5] = static_cast<char>(10 + map_entries);  // one past the map
        cases.push_back({"index past the map", b, fault::index_outside_map, 1});
    }
    {
        std::string b = plain_mapped;
        b[mapped_data + 11] = static_cast<char>(9);  // below the first entry
        cases.push_back({"index below the first entry", b, fault::index_outside_map, 2});
    }
    {
        std::string b = tga_file(flat, rle_mapped);  // one run of 12 of entry 10
        b[18 + 3 + 1] = static_cast<char>(200);
        cases.push_back({"run of an index outside the map", b, fault::index_outside_map, 0});
    }
    for (const damage& d : cases) {
        for (bool bottom_first : {false, true}) {
            std::string b = d.bytes;
            if (bottom_first) b[17] = 0;
            auto f = file_of(b);
            tetrapal::tga_unpacker u;
            ASSERT_EQ(tetrapal::tga_open_variant(f.get(), u), fault::ok) << d.name;
            std::vector<uint8_t> row(u.variant().row_bytes());
            std::size_t good = 0;
            fault got = fault::ok;
            while (got == fault::ok && good < u.variant().height) {
                got = u.unpack_row(row.data());
                if (got == fault::ok) ++good;
            }
            EXPECT_EQ(got, d.expect) << d.name;
            EXPECT_FALSE(tetrapal::tga_header_fault(got)) << d.name;
            EXPECT_EQ(good, d.rows_before) << d.name;
            EXPECT_EQ(u.unpack_row(row.data()), d.expect) << d.name << ": the fault stays";
            // A bottom-first file meets the same fault in the scan for its checkpoints.
            if (bottom_first) {
                EXPECT_EQ(read_top_first(b, 2).fault, d.expect) << d.name;
            }
        }
    }
}

}  // namespace
