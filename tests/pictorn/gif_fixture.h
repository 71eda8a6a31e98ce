// Small GIF files built from bytes in the tests, and a reader for the bitmaps pictorn writes.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace fixture {

// LZW codes packed least significant bit first, each with its own width in bits.
std::string pack_codes(const std::vector<std::pair<int, int>>& codes_and_widths);

// Data sub-blocks of at most 255 bytes and the zero-length terminator.
std::string sub_blocks(const std::string& data);

// Image data (code size byte, sub-blocks, terminator) holding `pixels` as literal codes:
// a clear code first and again before the code width would grow, the end code last.
std::string literal_image_data(int min_code_size, const std::vector<int>& pixels);

// A GIF file, field by field; `build` lays it out in file order.
struct gif_file {
    std::string signature = "GIF89a";
    int screen_width = 0;
    int screen_height = 0;
    int flags = 0;                 // 0x80 | (bits - 1) for a global table
    std::string global_table;      // 3 bytes per entry
    std::string extensions;        // extension blocks, written before the image descriptor
    int left = 0, top = 0;
    int width = 0, height = 0;
    int iflags = 0;
    std::string local_table;
    std::string image_data;        // code size byte onward
    std::string trailer = ";";
};
std::string build(const gif_file& gif);

// A table of 2^bits distinct colours: entry i is (i * 7 + 1, 255 - i, i * 3), cut to 8 bits.
std::string color_table(int bits);

// An extension block: introducer, label, data split into sub-blocks, terminator.
std::string extension(int label, const std::string& data);

// A simple GIF: w x h with a global table of 2^bits colours and the given pixels, top row
// first, encoded as literals.
std::string simple_gif(int w, int h, int bits, const std::vector<int>& pixels, bool interlaced = false);

// The rows of an interlaced image in the order the file stores them.
std::vector<int> interlaced_row_order(int h);

// An OS/2 1.x bitmap as read back from its bytes.
struct bitmap {
    bool ok = false;
    std::string why;                   // what was wrong when !ok
    uint16_t usType = 0;
    uint32_t cbSize = 0;
    uint32_t offBits = 0;
    uint32_t cbFix = 0;
    uint16_t cx = 0, cy = 0, cPlanes = 0, cBitCount = 0;
    std::vector<uint32_t> table;       // 0xRRGGBB per entry, 2^cBitCount entries
    std::vector<std::vector<int>> rows; // colour indices, top row first
};
bitmap read_bitmap(const std::string& bytes);

uint16_t le16(const std::string& s, std::size_t at);
uint32_t le32(const std::string& s, std::size_t at);

}  // namespace fixture
