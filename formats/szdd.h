// The SZDD format of the file compression utility, and its expander.
//
// Header (14 bytes), then the compressed data:
//   0  8 bytes  magic "SZDD" 88 F0 27 33
//   8  1 byte   compression mode, 'A' (LZSS)
//   9  1 byte   the last character of the file name that the utility replaced by "_"
//  10  32 bits  length of the expanded file (not relied on: the data is decoded to its end)
// Data: groups of a flag byte and up to eight items, the flag bits read low bit first:
// 1 is a literal byte; 0 a match of two bytes, b0 and b1, that copies
// (b1 & 0x0F) + 3 bytes from window position b0 | (b1 & 0xF0) << 4. The window is a ring
// of 4096 bytes, filled with spaces at first, and the first byte out is written at
// position 4096 - 16.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace formats {

constexpr std::array<uint8_t, 8> szdd_magic = {'S', 'Z', 'D', 'D', 0x88, 0xF0, 0x27, 0x33};
constexpr std::size_t szdd_header_size = 14;
constexpr uint8_t szdd_mode_lzss = 'A';
constexpr std::size_t szdd_window_size = 4096;
constexpr std::size_t szdd_window_start = szdd_window_size - 16;
constexpr std::size_t szdd_min_match = 3;
constexpr std::size_t szdd_max_match = 18;

// Where the expander is inside a group.
enum szdd_phase : uint8_t {
    szdd_need_flags,    // the next byte is a flag byte
    szdd_need_item,     // the next byte begins an item (a literal or a match)
    szdd_need_match_2,  // the next byte is the second of a match
};

// The expander's state between blocks of compressed data (the header already taken off).
struct szdd_expander {
    std::array<uint8_t, szdd_window_size> window;
    uint16_t position = 0;    // where the next byte out goes in the window
    uint8_t flags = 0;        // the current flag byte, shifted as its items are read
    uint8_t flags_left = 0;   // items of the current group still to come
    uint8_t match_first = 0;  // the first byte of a match whose second is still to come
    szdd_phase phase = szdd_need_flags;
};

// Prepares the expander for the data after a header.
void szdd_expand_begin(szdd_expander& state);

// Expands compressed data into out (capacity bytes, at least szdd_max_match) until the
// input is used up or out has no room for another match. Sets *produced to the bytes
// written and returns the bytes of input used. Every byte of input is valid data; only
// the end can be wrong (see szdd_expand_complete).
std::size_t szdd_expand_block(szdd_expander& state, const uint8_t* data, std::size_t size, uint8_t* out,
                              std::size_t capacity, std::size_t* produced);

// True when the data may end here: not in the middle of a match.
bool szdd_expand_complete(const szdd_expander& state);

// The header's fields; szdd_read_header answers one of the results below.
struct szdd_header {
    uint8_t mode = 0;
    uint8_t missing_char = 0;
    uint32_t length = 0;
};

enum szdd_header_result : int8_t {
    szdd_not_szdd,       // the bytes do not begin with the magic: a plain file
    szdd_ok,             // an SZDD header of mode 'A'
    szdd_truncated,      // the magic, but fewer than 14 bytes
    szdd_unknown_mode,   // the magic and another mode
};

// Reads a header from the first size bytes of a file.
szdd_header_result szdd_read_header(const uint8_t* data, std::size_t size, szdd_header& header);

}  // namespace formats
