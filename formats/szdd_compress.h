// Our SZDD compressor: LZSS over the 4096-byte window of the format, with hash chains
// and one step of lazy matching. It takes its input in blocks of any size and keeps only
// the window behind the current position and one block ahead of it, so its memory does
// not grow with the input; the compressed bytes come out as each group of items is
// settled. However the input is cut into blocks, the output is the same.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "formats/szdd.h"

namespace formats {

// The compressor's state; its buffers are sized once, by szdd_compress_begin.
struct szdd_compressor {
    std::vector<uint8_t> text;       // text[0] is the input position `base`
    int64_t base = 0;                // input position of text[0] (the 4095 spaces come first)
    int64_t end = 0;                 // input position after the last byte taken in
    int64_t at = 0;                  // the next position to encode
    std::vector<int64_t> head;       // the latest position of each hash, or -1
    std::vector<int64_t> previous;   // for each position (modulo the window), the one before of its hash
    std::size_t length = 0;          // the match found at `at` (0 for none), when known
    std::size_t from = 0;            // where it starts
    bool length_known = false;
    bool primed = false;             // the spaces are in the hash chains
    std::array<uint8_t, 17> group{};  // the flag byte and up to eight items of the open group
    std::size_t group_size = 0;
    int items = 8;                   // items in the open group; 8 when none is open
    uint64_t taken = 0;              // input bytes taken in
};

// The 14-byte SZDD header for an expanded length (mode 'A').
std::array<uint8_t, szdd_header_size> szdd_header_bytes(uint8_t missing_char, uint32_t length);

// Prepares c for a new input. Throws std::bad_alloc when memory runs out.
void szdd_compress_begin(szdd_compressor& c);

// Takes in size bytes of input and appends the compressed bytes settled so far to out.
void szdd_compress_feed(szdd_compressor& c, const uint8_t* data, std::size_t size, std::vector<uint8_t>& out);

// The input has ended: appends the rest of the compressed bytes to out.
void szdd_compress_finish(szdd_compressor& c, std::vector<uint8_t>& out);

// The SZDD file for size bytes of data: the header (mode 'A', missing_char, the length)
// and the compressed data. Files of 4 GiB or more cannot be described by the header: the
// result is then empty (a valid file is never empty). Throws std::bad_alloc when memory
// runs out.
std::vector<uint8_t> szdd_compress(const uint8_t* data, std::size_t size, uint8_t missing_char);

}  // namespace formats
