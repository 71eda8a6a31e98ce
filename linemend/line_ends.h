// The block conversion: every carriage return gets exactly one line feed after it.
#pragma once

#include <cstddef>
#include <cstdint>

namespace linemend {

constexpr std::size_t in_block_size = std::size_t{1} << 20;  // one read
constexpr std::size_t out_block_size = 2 * in_block_size;    // a block of carriage returns only

constexpr uint8_t carriage_return = 0x0D;
constexpr uint8_t line_feed = 0x0A;

// A carriage return that ended the previous block waits here until the next
// block's first byte tells whether the input supplies its line feed.
struct line_state {
    bool cr_pending = false;
};

// Converts `count` input bytes into `out` (room for twice `count` bytes) and returns the
// number of bytes produced. A line feed owed to a carriage return at the end of the
// previous block is placed first, unless this block starts with one. The conversion
// takes the fastest of the forms below that the processor offers.
std::size_t convert_block(const uint8_t* in, std::size_t count, uint8_t* out, line_state& state);

// At the end of the input: the line feed owed to a final carriage return, if any.
// Returns the number of bytes placed in `out` (0 or 1).
std::size_t finish(uint8_t* out, line_state& state);

// The forms of the block conversion: line by line with memchr, sixteen bytes at a time
// with SSE2, 64 at a time with AVX-512 VBMI2 and BMI2. Each gives the same bytes.
enum class block_path { plain, sse2, avx512 };

// Whether this processor can run `path`.
bool path_available(block_path path);

// convert_block in the form `path`, which must be available.
std::size_t convert_block_by(block_path path, const uint8_t* in, std::size_t count, uint8_t* out,
                             line_state& state);

}  // namespace linemend
