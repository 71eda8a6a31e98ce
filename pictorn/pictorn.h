// pictorn: the first image of a GIF file to an OS/2 1.x bitmap of 1, 4 or 8 bits per pixel.
// This file holds the driver and the bitmap writer; the decoder is in lzw.h.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <vector>

#include "pictorn/bitmap.h"

namespace pictorn {

struct file_closer {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using file_ptr = std::unique_ptr<std::FILE, file_closer>;

// ---- Driver state -------------------------------------------------------------------

extern file_ptr infile;    // the GIF, read by the driver and the decoder
extern file_ptr outfile;   // the bitmap, written by the driver and the writer
extern uint16_t cbits;     // the GIF's bits per pixel, 1 to 8

// What the driver reads from the GIF before the image data, in file order. Fields that
// a short file does not supply read as 0.
struct gif_header {
    uint16_t screen_width = 0;
    uint16_t screen_height = 0;
    uint8_t flags = 0;          // bit 7: global colour table; bits 0-2: its size
    uint8_t background = 0;
    uint8_t aspect = 0;
    uint8_t inchar = 0;         // the image separator, not examined
    uint16_t startx = 0;
    uint16_t starty = 0;
    uint16_t width = 0;
    uint16_t height = 0;
    uint8_t iflags = 0;         // bit 6: interlaced; bit 7: local colour table; bits 0-2: its size
    bool has_table = false;     // a global or local colour table was read
    uint16_t table_bits = 1;    // bits per pixel of the table in use (or of the screen, without one)
    std::array<uint8_t, 768> colortbl{};  // red, green, blue per entry, of the table in use
};

constexpr uint8_t extension_introducer = 0x21;
constexpr uint8_t flag_color_table = 0x80;    // screen and image flags
constexpr uint8_t flag_interlaced = 0x40;     // image flags
constexpr uint8_t flag_table_bits = 0x07;     // screen and image flags

// The logical screen descriptor, read after the signature.
void read_screen_descriptor(std::FILE* in, gif_header& gif);

// Everything between the screen descriptor and the image data: the global colour table,
// extension blocks (skipped), the image descriptor and a local colour table, which takes
// the global one's place.
void read_image_header(std::FILE* in, gif_header& gif);

// The whole program: arguments, files, header, decoding, messages. Returns the exit code.
int run(int argc, char* argv[]);

// ---- Bitmap writer state ------------------------------------------------------------

extern BITMAPFILEHEADER bmphead;
extern std::array<RGB, 256> color_array;
extern uint16_t mask;                 // 1, 15 or 255: every pixel value is cut to it
extern std::vector<uint8_t> image;    // the row being filled, one row size
extern uint8_t* imageptr;             // next byte of `image` to fill
extern uint8_t mychar;                // byte being packed at depths 1 and 4
extern uint16_t cur_x;                // column of the next pixel
extern uint32_t cur_y;                // image row (0 = top) being filled
extern uint16_t height;               // number of image rows
extern uint32_t firstline;            // file position of image row 0, the file's last row
extern const int16_t* lineincptr;     // increment of the running pass; -1 once all are done
extern bool output_failed;            // a write or positioning of the output failed
extern uint32_t rows_done;            // rows completed and placed in this run

// Pass tables: pairs (first row, row increment), ended by (-1, -1).
constexpr std::array<int16_t, 4> not_interleaved = {0, 1, -1, -1};
constexpr std::array<int16_t, 10> interleaved = {0, 8, 4, 8, 2, 4, 1, 2, -1, -1};
constexpr std::array<const int16_t*, 2> lineinc = {not_interleaved.data(), interleaved.data()};

// Bytes of one row: the row's bits rounded up to a multiple of 32.
uint32_t row_size(uint16_t cx, uint16_t depth);

// Output depth for a GIF's bits per pixel: 1, 4 or 8.
uint16_t output_depth(uint16_t gif_bits);

// Fills in `bmphead` for an image of cx x cy pixels at `depth` bits per pixel.
void set_header(uint16_t cx, uint16_t cy, uint16_t depth);

// Writes the 26 header bytes at the output's position; returns the bytes written.
uint32_t write_bmphead(std::FILE* out);

// Fills `color_array` from GIF table entries (red, green, blue each) and writes the colour
// table: 2^gif_bits entries, then copies of entry 0 up to 2^depth. Returns the bytes written.
uint32_t write_color_table(std::FILE* out, const uint8_t* gif_table, uint16_t gif_bits, uint16_t depth);

// A grey ramp in the GIF table's form, for a GIF without any colour table: entry i is
// i * 255 / (2^gif_bits - 1) in all three channels.
std::array<uint8_t, 768> grey_ramp(uint16_t gif_bits);

// Chooses the pass table and starts at the first row of its first pass.
void set_row_order(bool interlaced);

// Allocates the zeroed row buffer and the block in which completed rows wait to be
// written; false when there is no memory for them.
bool alloc_row_buffer();

// Writes height - 1 zero rows after what is written so far and records `firstline`.
void prefill();

// Writes the completed rows that still wait to go to the file together.
void finish_rows();

// The same as putpixel for each of `count` pixels in turn; the decoder hands a whole
// string at once, which at depth 8 is copied a row's part at a time.
void putpixels(const uint8_t* pixels, uint32_t count);

// The row is complete: pads it, writes it at its place in the file and moves on in
// the pass table.
void row_end();

// Places one pixel; at the end of a row writes the row. Pixels after the last row of the
// last pass are dropped. Defined here so that the decoder's loop can inline it.
inline void putpixel(int16_t color) {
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
