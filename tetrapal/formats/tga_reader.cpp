// Targa reader: header checks, block loads in either row order, row hand-out.
#include "tetrapal/formats/tga_reader.h"

#include <sys/types.h>

#include <cstdio>
#include <new>

#include "common/le_bytes.h"

namespace tetrapal {

using common::get16;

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

namespace {

// The block layout for rows of `width` pixels: as many whole rows as fit 65520
// bytes, or one row when it is longer.
void set_blocks(tga_reader& r)
{
    r.row_bytes = 3u * static_cast<uint32_t>(r.image_width);
    r.rows_per_block = r.row_bytes <= max_block_bytes ? max_block_bytes / r.row_bytes : 1u;
    r.block_bytes = r.row_bytes * r.rows_per_block;
}

// Any variant but the uncompressed 24-bit left-to-right one: the variants' header
// checks and colour map from the header's first byte on, then the same blocks.
tga_fault open_variant(tga_reader& r, int64_t header_start)
{
    if (header_start < 0 || fseeko(r.file, static_cast<off_t>(header_start), SEEK_SET) != 0) return tga_no_position;
    r.unpacker.reset(new (std::nothrow) tga_unpacker);
    if (!r.unpacker) return tga_no_memory;
    r.variant_fault = tga_open_variant(r.file, *r.unpacker);
    if (r.variant_fault != tga_variant_fault::ok) return tga_variant_header;
    const tga_variant& v = r.unpacker->variant();
    r.image_width = v.width;
    r.image_height = v.height;
    r.pixel_depth = v.pixel_depth;
    r.image_descriptor = v.descriptor;
    r.data_start = static_cast<int32_t>(v.data_start);
    set_blocks(r);
    r.block_buf.reset(new (std::nothrow) uint8_t[r.block_bytes]);
    if (!r.block_buf) return tga_no_memory;
    if (!v.top_first) {
        // The blocks of a file stored bottom row first begin at checkpoints found in
        // one forward scan; a fault of the scan is one of the pixel data, met again
        // when the first block is loaded.
        r.row_index.reset(new (std::nothrow) tga_row_index(v.height, r.rows_per_block));
        if (!r.row_index) return tga_no_memory;
        r.variant_fault = r.row_index->build(*r.unpacker, r.block_buf.get());
    }
    r.rows_left = r.image_height;
    return tga_ok;
}

// `rows` stored rows from row `first` on, unpacked into block_buf.
tga_fault unpack_block(tga_reader& r, int32_t first, uint32_t rows)
{
    tga_unpacker& u = *r.unpacker;
    if (r.variant_fault != tga_variant_fault::ok) return tga_variant_data;
    tga_variant_fault f = tga_variant_fault::ok;
    if (r.row_index) {
        const tga_checkpoint& c = r.row_index->at_or_before(static_cast<uint32_t>(first));
        f = u.restore(c);
        if (f == tga_variant_fault::ok && static_cast<uint32_t>(first) > c.row) {
            f = u.skip_rows(static_cast<uint32_t>(first) - c.row, r.block_buf.get());
        }
    }
    for (uint32_t i = 0; i < rows && f == tga_variant_fault::ok; ++i) {
        f = u.unpack_row(r.block_buf.get() + std::size_t{i} * r.row_bytes);
    }
    if (f != tga_variant_fault::ok) {
        r.variant_fault = f;
        return tga_variant_data;
    }
    return tga_ok;
}

}  // namespace

tga_fault tga_open(tga_reader& r, std::FILE* source)
{
    r.file = source;
    r.rows_left = 0;
    r.rows_in_block = 0;
    r.unpacker.reset();
    r.row_index.reset();
    r.variant_fault = tga_variant_fault::ok;
    const int64_t header_start = ftello(r.file);

    // ID length, colour map type, image type.
    uint8_t start[3];
    if (!read_exact(r, start, sizeof start)) return tga_short_header;
    const uint8_t id_length = start[0];
    const uint8_t color_map_type = start[1];
    const uint8_t image_type = start[2];
    if (image_type != 2 || color_map_type != 0) return open_variant(r, header_start);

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
    // Other depths and rows stored right to left go through the unpacker.
    if (r.pixel_depth != 24 || (r.image_descriptor & right_to_left) != 0) return open_variant(r, header_start);

    // Image ID: skipped; a short read here shows as a short first block.
    if (id_length != 0) {
        uint8_t id[255];
        const std::size_t skipped = std::fread(id, 1, id_length, r.file);
        static_cast<void>(skipped);
    }

    if (r.image_width == 0) return tga_bad_width;

    const long pos = std::ftell(r.file);
    if (pos < 0 || pos > INT32_MAX) return tga_no_position;
    r.data_start = static_cast<int32_t>(pos);

    set_blocks(r);
    r.block_buf.reset(new (std::nothrow) uint8_t[r.block_bytes]);
    if (!r.block_buf) return tga_no_memory;

    r.rows_left = r.image_height;
    return tga_ok;
}

tga_fault tga_fill_block(tga_reader& r, int32_t first, uint32_t rows)
{
    if (r.unpacker) return unpack_block(r, first, rows);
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
    if (r.unpacker) {
        // Bottom row first, each block starts from its checkpoint; top row first,
        // the rows follow on from the first.
        if (!r.row_index) {
            r.variant_fault = r.unpacker->restore(r.unpacker->start_point());
            if (r.variant_fault != tga_variant_fault::ok) return tga_seek_failed;
        }
    } else if (fseeko(r.file, r.data_start, SEEK_SET) != 0) {
        return tga_seek_failed;
    }
    r.rows_left = r.image_height;
    r.rows_in_block = 0;
    return tga_ok;
}

}  // namespace tetrapal
