// Targa reader: checks the header of an uncompressed 24-bit Targa file and hands
// out its pixel rows one at a time, top row first whatever order the file stores
// them in. The file is read in blocks of up to 65520 bytes; each load prints the
// number of rows not yet loaded (print_row_counter: "%3d\b\b\b" but on a terminal).
#pragma once

#include <cstdint>
#include <cstdio>

namespace tetrapal {

// Reader state (one reader per run).
extern std::FILE* tga_file;        // the open source; owned by the driver
extern int16_t image_width;        // pixels per row, from the header
extern int16_t image_height;       // rows, from the header
extern uint8_t pixel_depth;        // must be 24
extern uint8_t image_descriptor;   // bit 0x20: rows stored top row first
extern uint16_t row_bytes;         // 3 x image_width
extern uint16_t rows_per_block;    // 65520 / row_bytes
extern uint16_t block_bytes;       // row_bytes x rows_per_block
extern int32_t data_start;         // file position of the first pixel byte
extern int16_t rows_left;          // rows not yet loaded (may end at 0 or below)
extern int16_t rows_in_block;      // rows of the loaded block not yet handed out

constexpr uint16_t max_block_bytes = 65520;
constexpr uint8_t top_row_first = 0x20;
constexpr uint16_t max_tga_width = 21840;  // widest row that fits one block

// Why the reader cannot go on with a file. tga_open reports the first one it
// meets; the driver prints one message for all of them.
enum tga_fault : int16_t {
    tga_ok = 0,
    tga_short_header,      // fewer than the 18 header bytes
    tga_not_true_color,    // image type other than 2 (uncompressed true colour)
    tga_color_mapped,      // colour map type other than 0
    tga_not_24_bits,       // pixel depth other than 24
    tga_bad_width,         // a width of 0, or rows wider than one block
    tga_no_position,       // the position of the pixel data cannot be told
    tga_no_memory,         // no room for the block buffer
    tga_no_rows_left,      // every row of the pass loaded already (a height of 0 or below at the start)
    tga_seek_failed,       // the block's place in the file cannot be reached
    tga_short_block,       // the pixel data ends inside the block
};

// Reads and checks the header of `source` (open for reading, at offset 0), sets
// up the reader and loads the first block. tga_ok on success, else why the
// file is not supported. The reader keeps `source` but does not close it.
tga_fault tga_open(std::FILE* source);

// The next row, top row first: row_bytes bytes, each pixel blue, green, red,
// left to right. Valid until the next call that loads a block. Null when no row
// can be given (a short read, or every row of the pass already handed out).
const uint8_t* tga_next_row();

// Goes back to the top row and loads the first block again. tga_ok on success.
tga_fault tga_rewind();

// Loads the next block. tga_ok on success. Used inside the reader.
tga_fault tga_read_block();

}  // namespace tetrapal
