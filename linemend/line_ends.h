// The block conversion: every carriage return gets exactly one line feed after it.
#pragma once

#include <cstddef>
#include <cstdint>

namespace linemend {

constexpr std::size_t in_block_size = 8192;
constexpr std::size_t out_block_size = 2 * in_block_size;  // a block of carriage returns only

constexpr uint8_t carriage_return = 0x0D;
constexpr uint8_t line_feed = 0x0A;

// A carriage return that ended the previous block waits here until the next
// block's first byte tells whether the input supplies its line feed.
struct line_state {
    bool cr_pending = false;
};

// Converts `count` input bytes into `out` (room for out_block_size bytes) and
// returns the number of bytes produced. A line feed owed to a carriage return at
// the end of the previous block is placed first, unless this block starts with one.
std::size_t convert_block(const uint8_t* in, std::size_t count, uint8_t* out, line_state& state);

// At the end of the input: the line feed owed to a final carriage return, if any.
// Returns the number of bytes placed in `out` (0 or 1).
std::size_t finish(uint8_t* out, line_state& state);

}  // namespace linemend
