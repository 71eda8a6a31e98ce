// Targa reader: checks the header of a Targa file and hands out its pixel rows one
// at a time, top row first whatever order the file stores them in, as 3 x width
// bytes blue, green, red. An uncompressed 24-bit file (image type 2, left to
// right) is read straight into blocks of up to 65520 bytes; a row longer than
// that is a block of its own, read in pieces of that size. Every other variant
// (run-length, colour-mapped, greyscale, 15/16/32-bit, right to left) fills the
// same blocks through the variants' unpacker. The reader prints nothing: its
// caller shows the row counter before each block load (tga_block_due), so that a
// reader made only to ask a question stays silent.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>

#include "tetrapal/formats/tga_variants.h"

namespace tetrapal {

constexpr uint32_t max_block_bytes = 65520;
constexpr uint8_t top_row_first = 0x20;
constexpr uint8_t right_to_left = 0x10;

// Why the reader cannot go on with a file. tga_open reports the first one it
// meets; the driver prints one message for all of them.
enum tga_fault : int16_t {
    tga_ok = 0,
    tga_short_header,      // fewer than the 18 header bytes
    tga_bad_width,         // a width of 0
    tga_no_position,       // the position of the pixel data cannot be told
    tga_no_memory,         // no room for the block buffer
    tga_no_rows_left,      // every row of the pass loaded already (a height of 0 or below at the start)
    tga_seek_failed,       // the block's place in the file cannot be reached
    tga_short_block,       // the pixel data ends inside the block
    tga_variant_header,    // a variant's header or colour map cannot be read (variant_fault says why)
    tga_variant_data,      // a variant's pixel data cannot be read (variant_fault says why)
};

// One reader of one open file; any number may exist.
struct tga_reader {
    std::FILE* file = nullptr;     // the open source; not owned
    int32_t image_width = 0;       // pixels per row, from the header: 1..65535
    int32_t image_height = 0;      // rows, from the header: 0..65535
    uint8_t pixel_depth = 0;       // must be 24
    uint8_t image_descriptor = 0;  // bit 0x20: rows stored top row first
    uint32_t row_bytes = 0;        // 3 x image_width
    uint32_t rows_per_block = 0;   // 65520 / row_bytes, or 1 for a longer row
    uint32_t block_bytes = 0;      // row_bytes x rows_per_block
    int32_t data_start = 0;        // file position of the first pixel byte
    int32_t rows_left = 0;         // rows not yet loaded (may end at 0 or below)
    int32_t rows_in_block = 0;     // rows of the loaded block not yet handed out
    // One block of rows in file order (rows of 3 x width bytes, blue, green, red),
    // filled by tga_fill_block; kept to the end of the run.
    std::unique_ptr<uint8_t[]> block_buf;
    // Offset in block_buf of the next row to hand out. An offset rather than a
    // pointer, since a bottom-row-first block steps back past its first row.
    int64_t row_pos = 0;
    // Every file but an uncompressed 24-bit left-to-right one: its unpacker and,
    // for rows stored bottom row first, the checkpoints where the blocks begin.
    std::unique_ptr<tga_unpacker> unpacker;
    std::unique_ptr<tga_row_index> row_index;
    tga_variant_fault variant_fault = tga_variant_fault::ok;
};

// Reads and checks the header of `source` (open for reading, at offset 0, and
// seekable) and sets up the reader, with no block loaded yet: the first
// tga_next_row (or tga_read_block) loads it. tga_ok on success, else why the
// file is not supported. The reader keeps `source` but does not close it.
tga_fault tga_open(tga_reader& r, std::FILE* source);

// True when the next tga_next_row loads a block: the moment the row counter
// (rows_left, the rows not yet loaded) is shown.
inline bool tga_block_due(const tga_reader& r)
{
    return r.rows_in_block < 1;
}

// The next row, top row first: row_bytes bytes, each pixel blue, green, red,
// left to right. Valid until the next call that loads a block. Null when no row
// can be given (a short read, or every row of the pass already handed out).
const uint8_t* tga_next_row(tga_reader& r);

// Goes back to the top row; the next tga_next_row loads the first block again.
// tga_ok on success.
tga_fault tga_rewind(tga_reader& r);

// Loads the next block: fails when no rows are left, else fills block_buf with
// the rows of the block (tga_fill_block) and sets the hand-out position.
tga_fault tga_read_block(tga_reader& r);

// Fills block_buf with `rows` rows in file order, from row `first` of the
// pixel data (0 the first stored row): read straight from an uncompressed 24-bit
// file, unpacked from any other. The one place where pixel data is read.
tga_fault tga_fill_block(tga_reader& r, int32_t first, uint32_t rows);

}  // namespace tetrapal
