// Targa reader: header checks, block loads in either row order, row hand-out.
#include "tetrapal/formats/tga_reader.h"

#include <sys/types.h>

#include <cstdio>
#include <new>

#include "tetrapal/formats/le_bytes.h"

namespace tetrapal {

namespace {

bool read_exact(const tga_reader& r, uint8_t* buf, std::size_t n)
{
    return std::fread(buf, 1, n, r.file) == n;
}

// n bytes in reads of at most one block's size each.
bool read_in_pieces(const tga_reader& r, uint8_t* buf, std::size_t n)
{
    while (n > max_block_bytes) {
        if (!read_exact(r, buf, max_block_bytes)) return false;
        buf += max_block_bytes;
        n -= max_block_bytes;
    }
    return read_exact(r, buf, n);
}

bool stored_top_first(const tga_reader& r)
{
    return (r.image_descriptor & top_row_first) != 0;
}

}  // namespace

tga_fault tga_open(tga_reader& r, std::FILE* source)
{
    r.file = source;
    r.rows_left = 0;
    r.rows_in_block = 0;

    // ID length, colour map type, image type.
    uint8_t start[3];
    if (!read_exact(r, start, sizeof start)) return tga_short_header;
    const uint8_t id_length = start[0];
    const uint8_t color_map_type = start[1];
    const uint8_t image_type = start[2];
    if (image_type != 2) return tga_not_true_color;
    if (color_map_type != 0) return tga_color_mapped;

    // Colour map specification: first entry (2), length (2), entry size (1); not used.
    uint8_t color_map[5];
    if (!read_exact(r, color_map, sizeof color_map)) return tga_short_header;

    // Image specification: X origin (2), Y origin (2), width (2), height (2),
    // pixel depth (1), image descriptor (1).
    uint8_t spec[10];
    if (!read_exact(r, spec, sizeof spec)) return tga_short_header;
    r.image_width = get16(spec + 4);
    r.image_height = get16(spec + 6);
    r.pixel_depth = spec[8];
    r.image_descriptor = spec[9];

    // Image ID: skipped; a short read here shows as a short first block.
    if (id_length != 0) {
        uint8_t id[255];
        const std::size_t skipped = std::fread(id, 1, id_length, r.file);
        static_cast<void>(skipped);
    }

    if (r.pixel_depth != 24) return tga_not_24_bits;
    if (r.image_width == 0) return tga_bad_width;

    const long pos = std::ftell(r.file);
    if (pos < 0 || pos > INT32_MAX) return tga_no_position;
    r.data_start = static_cast<int32_t>(pos);

    // Rows of up to 65520 bytes fill a block of as many whole rows as fit; a
    // longer row is a block by itself.
    r.row_bytes = 3u * static_cast<uint32_t>(r.image_width);
    r.rows_per_block = r.row_bytes <= max_block_bytes ? max_block_bytes / r.row_bytes : 1u;
    r.block_bytes = r.row_bytes * r.rows_per_block;

    r.block_buf.reset(new (std::nothrow) uint8_t[r.block_bytes]);
    if (!r.block_buf) return tga_no_memory;

    r.rows_left = r.image_height;
    return tga_ok;
}

tga_fault tga_fill_block(tga_reader& r, int32_t first, uint32_t rows)
{
    // Top-row-first blocks follow one another in the file; a bottom-row-first
    // block is reached by seeking back (the pixel data may pass 2 GiB).
    if (!stored_top_first(r)) {
        const int64_t offset = r.data_start + int64_t{first} * r.row_bytes;
        if (fseeko(r.file, static_cast<off_t>(offset), SEEK_SET) != 0) return tga_seek_failed;
    }
    if (!read_in_pieces(r, r.block_buf.get(), std::size_t{rows} * r.row_bytes)) return tga_short_block;
    return tga_ok;
}

tga_fault tga_read_block(tga_reader& r)
{
    if (r.rows_left < 1) return tga_no_rows_left;

    // rows_left and rows_per_block are both positive and at most 65535 here.
    const bool whole_block = r.rows_left > static_cast<int32_t>(r.rows_per_block);
    const uint32_t rows = whole_block ? r.rows_per_block : static_cast<uint32_t>(r.rows_left);

    if (stored_top_first(r)) {
        const tga_fault f = tga_fill_block(r, r.image_height - r.rows_left, rows);
        if (f != tga_ok) return f;
        r.rows_in_block = static_cast<int32_t>(rows);
        r.row_pos = 0;
    } else {
        // The block is the last unloaded stretch of the pixel data; its last row
        // in the buffer is the topmost image row of the block.
        const int32_t first = whole_block ? r.rows_left - static_cast<int32_t>(r.rows_per_block) : 0;
        const tga_fault f = tga_fill_block(r, first, rows);
        if (f != tga_ok) return f;
        r.rows_in_block = static_cast<int32_t>(rows);
        r.row_pos = int64_t{r.rows_in_block - 1} * r.row_bytes;
    }

    r.rows_left -= static_cast<int32_t>(r.rows_per_block);
    return tga_ok;
}

const uint8_t* tga_next_row(tga_reader& r)
{
    if (tga_block_due(r)) {
        if (tga_read_block(r) != tga_ok) return nullptr;
    }
    r.rows_in_block -= 1;
    const uint8_t* row = r.block_buf.get() + r.row_pos;
    if (stored_top_first(r)) {
        r.row_pos += r.row_bytes;
    } else {
        r.row_pos -= r.row_bytes;
    }
    return row;
}

tga_fault tga_rewind(tga_reader& r)
{
    if (fseeko(r.file, r.data_start, SEEK_SET) != 0) return tga_seek_failed;
    r.rows_left = r.image_height;
    r.rows_in_block = 0;
    return tga_ok;
}

}  // namespace tetrapal
