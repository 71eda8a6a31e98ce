// The bitmap writer: lays out the OS/2 1.x bitmap file (header, colour table, pre-filled
// pixel area) and places the pixels it is handed, writing each completed row at its place.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "pictorn/bitmap.h"
#include "pictorn/byte_source.h"

namespace pictorn {

// Pass tables: pairs (first row, row increment), ended by (-1, -1).
constexpr std::array<int16_t, 4> not_interleaved = {0, 1, -1, -1};
constexpr std::array<int16_t, 10> interleaved = {0, 8, 4, 8, 2, 4, 1, 2, -1, -1};
constexpr std::array<const int16_t*, 2> lineinc = {not_interleaved.data(), interleaved.data()};

// Bytes of one row: the row's bits rounded up to a multiple of 32.
uint32_t row_size(uint16_t cx, uint16_t depth);

// Output depth for a GIF's bits per pixel: 1, 4 or 8.
uint16_t output_depth(uint16_t gif_bits);

// A grey ramp in the GIF table's form, for a GIF without any colour table: entry i is
// i * 255 / (2^gif_bits - 1) in all three channels.
std::array<uint8_t, 768> grey_ramp(uint16_t gif_bits);

struct bitmap_writer {
    file_ptr out;                 // the bitmap, opened for reading and writing, unbuffered
    std::FILE* console = stdout;  // where the row lines go; none when null (quiet)
    BITMAPFILEHEADER bmphead;
    uint16_t mask = 1;            // 1, 15 or 255: every pixel value is cut to it
    std::vector<uint8_t> image;   // the row being filled, one row size
    uint8_t* imageptr = nullptr;  // next byte of `image` to fill
    uint8_t mychar = 0;           // byte being packed at depths 1 and 4
    uint16_t cur_x = 0;           // column of the next pixel
    uint32_t cur_y = 0;           // image row (0 = top) being filled
    uint16_t height = 0;          // number of image rows
    uint32_t start = 0;           // file position of the header (0 but in an output opened elsewhere)
    uint32_t firstline = 0;       // file position of image row 0, the file's last row
    const int16_t* lineincptr = &not_interleaved[3];  // increment of the running pass; -1 once all are done
    bool output_failed = false;   // a write, positioning or position query of the output failed
    int output_errno = 0;         // the system's reason for the first such failure, 0 when none was given
    uint32_t rows_done = 0;       // rows completed and placed

    // Completed rows wait here until they can go to the file together: rows that follow
    // each other in the image lie next to each other in the file (each one row size below
    // the one before), so a run of them is one write. Writing rows one by one costs the
    // system more than the decoding itself.
    std::vector<uint8_t> rowblock;
    uint32_t rowblock_capacity = 0;   // rows it holds
    uint32_t rowblock_rows = 0;       // rows waiting, in its last slots
    uint32_t rowblock_pos = 0;        // file position of the lowest of them
    uint64_t reserved_from = 0;       // room on the disk is taken from here to the end of the rows; 0 before any

    // Fills in `bmphead` and `mask` for an image of cx x cy pixels at `depth` bits per pixel.
    void set_header(uint16_t cx, uint16_t cy, uint16_t depth);

    // Writes the 26 header bytes at the output's position; returns the bytes written.
    uint32_t write_bmphead();

    // Writes the colour table from GIF table entries (red, green, blue each): 2^gif_bits
    // entries, then copies of entry 0 up to 2^depth. Returns the bytes written.
    uint32_t write_color_table(const uint8_t* gif_table, uint16_t gif_bits);

    // Chooses the pass table for `rows` image rows and starts at the first row of its
    // first pass.
    void set_row_order(uint16_t rows, bool interlaced);

    // Allocates the zeroed row buffer and the block in which completed rows wait to be
    // written; false when there is no memory for them.
    bool alloc_row_buffer();

    // Takes the output's position as the start of the bitmap (after set_header); false
    // when the output cannot be positioned, which the rows need, or the bitmap would end
    // beyond 4 GiB.
    bool begin();

    // Writes height - 1 zero rows after what is written so far and records `firstline`.
    void prefill();

    // The same as putpixel for each of `count` pixels in turn; at depth 8 copied a row's
    // part at a time.
    void putpixels(const uint8_t* pixels, uint32_t count);

    // Places one pixel; at the end of a row writes the row. Pixels after the last row of
    // the last pass are dropped.
    void putpixel(int16_t color);

    // The row is complete: pads it, writes it at its place in the file and moves on in
    // the pass table.
    void row_end();

    // Writes the completed rows that still wait to go to the file together.
    void finish_rows();

    // Image data that end before row 0 is complete leave the file after the pre-filled
    // rows, one row short of the size in its header: the missing row is written as
    // zeros, so that a kept bitmap is always as long as `cbSize` says.
    void pad_to_size();

    // Marks the output failed, keeping errno as the reason when it is the first failure.
    void fail();

    // Writes what still waits and closes the output; false when any write failed.
    bool close();

private:
    void keep_row(uint32_t pos);
    void reserve_room(uint32_t pos);
    // Where the pixel area begins: the header's position plus offBits.
    uint64_t firstline_area_start() const { return uint64_t{start} + bmphead.offBits; }
};

inline void bitmap_writer::putpixel(int16_t color) {
    if (*lineincptr < 0) return;  // every pass is done: no row is left for this pixel
    const uint8_t value = static_cast<uint8_t>(static_cast<uint16_t>(color) & mask);
    const uint16_t x = cur_x;
    switch (bmphead.bmp.cBitCount) {
    case 8:
        *imageptr++ = value;
        break;
    case 4:
        if ((x & 1) == 0) {
            mychar = static_cast<uint8_t>(mychar | (value << 4));
        } else {
            *imageptr++ = static_cast<uint8_t>(mychar | value);
            mychar = 0;
        }
        break;
    default:
        mychar = static_cast<uint8_t>(mychar | (value << (7 - (x & 7))));
        if ((x & 7) == 7) {
            *imageptr++ = mychar;
            mychar = 0;
        }
        break;
    }
    cur_x = static_cast<uint16_t>(x + 1);
    if (cur_x == bmphead.bmp.cx) row_end();
}

}  // namespace pictorn
