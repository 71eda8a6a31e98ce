// Targa reader: header checks, block loads in either row order, row hand-out.
#include "tetrapal/shell/tga_reader.h"

#include <cstdio>
#include <memory>
#include <new>

#include "tetrapal/shell/console.h"

namespace tetrapal {

std::FILE* tga_file = nullptr;
int16_t image_width = 0;
int16_t image_height = 0;
uint8_t pixel_depth = 0;
uint8_t image_descriptor = 0;
uint16_t row_bytes = 0;
uint16_t rows_per_block = 0;
uint16_t block_bytes = 0;
int32_t data_start = 0;
int16_t rows_left = 0;
int16_t rows_in_block = 0;

namespace {

// One block of rows in file order; kept to the end of the run.
std::unique_ptr<uint8_t[]> block_buf;
// Offset in block_buf of the next row to hand out. An offset rather than a
// pointer, since a bottom-row-first block steps back past its first row.
int32_t row_pos = 0;

uint16_t get16(const uint8_t* p)
{
    return static_cast<uint16_t>(p[0] | p[1] << 8);
}

bool read_exact(uint8_t* buf, std::size_t n)
{
    return std::fread(buf, 1, n, tga_file) == n;
}

bool stored_top_first()
{
    return (image_descriptor & top_row_first) != 0;
}

}  // namespace

tga_fault tga_open(std::FILE* source)
{
    tga_file = source;
    rows_left = 0;
    rows_in_block = 0;

    // ID length, colour map type, image type.
    uint8_t start[3];
    if (!read_exact(start, sizeof start)) return tga_short_header;
    const uint8_t id_length = start[0];
    const uint8_t color_map_type = start[1];
    const uint8_t image_type = start[2];
    if (image_type != 2) return tga_not_true_color;
    if (color_map_type != 0) return tga_color_mapped;

    // Colour map specification: first entry (2), length (2), entry size (1); not used.
    uint8_t color_map[5];
    if (!read_exact(color_map, sizeof color_map)) return tga_short_header;

    // Image specification: X origin (2), Y origin (2), width (2), height (2),
    // pixel depth (1), image descriptor (1).
    uint8_t spec[10];
    if (!read_exact(spec, sizeof spec)) return tga_short_header;
    const uint16_t width_field = get16(spec + 4);
    image_width = static_cast<int16_t>(width_field);
    image_height = static_cast<int16_t>(get16(spec + 6));
    pixel_depth = spec[8];
    image_descriptor = spec[9];

    // Image ID: skipped; a short read here shows as a short first block.
    if (id_length != 0) {
        uint8_t id[255];
        const std::size_t skipped = std::fread(id, 1, id_length, tga_file);
        static_cast<void>(skipped);
    }

    if (pixel_depth != 24) return tga_not_24_bits;
    // No row of width 0 or wider than one block can be read.
    if (width_field == 0 || width_field > max_tga_width) return tga_bad_width;

    const long pos = std::ftell(tga_file);
    if (pos < 0 || pos > INT32_MAX) return tga_no_position;
    data_start = static_cast<int32_t>(pos);

    row_bytes = static_cast<uint16_t>(3u * width_field);
    rows_per_block = static_cast<uint16_t>(max_block_bytes / row_bytes);
    block_bytes = static_cast<uint16_t>(row_bytes * rows_per_block);

    block_buf.reset(new (std::nothrow) uint8_t[block_bytes]);
    if (!block_buf) return tga_no_memory;

    rows_left = image_height;
    return tga_read_block();
}

tga_fault tga_read_block()
{
    print_row_counter(rows_left);
    if (rows_left < 1) return tga_no_rows_left;

    // rows_left and rows_per_block are both positive and at most 32767 here.
    const bool whole_block = rows_left > static_cast<int16_t>(rows_per_block);
    const uint16_t rows = whole_block ? rows_per_block : static_cast<uint16_t>(rows_left);
    const uint16_t bytes = static_cast<uint16_t>(rows * row_bytes);

    if (stored_top_first()) {
        if (!read_exact(block_buf.get(), bytes)) return tga_short_block;
        rows_in_block = static_cast<int16_t>(rows);
        row_pos = 0;
    } else {
        // The block is the last unloaded stretch of the pixel data.
        int32_t offset = data_start;
        if (whole_block) {
            offset = data_start + (rows_left - static_cast<int32_t>(rows_per_block)) *
                                      static_cast<int32_t>(row_bytes);
        }
        if (std::fseek(tga_file, offset, SEEK_SET) != 0) return tga_seek_failed;
        if (!read_exact(block_buf.get(), bytes)) return tga_short_block;
        rows_in_block = static_cast<int16_t>(rows);
        row_pos = (rows_in_block - 1) * static_cast<int32_t>(row_bytes);
    }

    rows_left = static_cast<int16_t>(rows_left - static_cast<int32_t>(rows_per_block));
    return tga_ok;
}

const uint8_t* tga_next_row()
{
    if (rows_in_block < 1) {
        if (tga_read_block() != tga_ok) return nullptr;
    }
    rows_in_block = static_cast<int16_t>(rows_in_block - 1);
    const uint8_t* row = block_buf.get() + row_pos;
    if (stored_top_first()) {
        row_pos += row_bytes;
    } else {
        row_pos -= row_bytes;
    }
    return row;
}

tga_fault tga_rewind()
{
    if (std::fseek(tga_file, data_start, SEEK_SET) != 0) return tga_seek_failed;
    rows_left = image_height;
    rows_in_block = 0;
    return tga_read_block();
}

}  // namespace tetrapal
