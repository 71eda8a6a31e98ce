// The GIF image data decoder: the LZW code stream, packed into data sub-blocks, to colour
// indices handed to a pixel sink in the order in which they were encoded.
#pragma once

#include <cstddef>
#include <cstdint>

#include "pictorn/byte_source.h"

namespace pictorn {

constexpr int16_t table_size = 4096;    // codes of at most 12 bits
constexpr int16_t max_codesize = 12;

// The faults in the image data that the decoder reports. None ends the run; the last
// three also end decoding.
enum class fault : uint8_t {
    missing_size_byte,     // the data end where the LZW minimum code size byte should be
    no_code_width,         // ... which leaves no code width (reported after the first)
    unusual_code_size,     // code size (byte + 1) below 3 or above 9; decoding goes on
    short_sub_block,       // a sub-block shorter than its length byte; used as it stands
    code_beyond_table,     // a code greater than the next free table code; expanded as it stands
    code_size_too_wide,    // code size above 12: the clear code lies beyond the table
    chain_too_long,        // a string longer than the output stack (only after codes beyond the table)
};
constexpr std::size_t fault_kinds = 7;

// Where the decoder's results go: the pixels in the order in which they were encoded,
// handed over in batches, and each fault, reported after every pixel decoded before it.
// `target` is handed back to both.
struct pixel_sink {
    void* target;
    void (*pixels)(void* target, const uint8_t* pixels, uint32_t count);
    void (*fault)(void* target, fault why);
};

// Decodes the image data at the source's position (the code size byte) into `out`.
// Returns at the end code, at the end of the data, or where the data cannot go on being
// decoded; false only when there is no memory for the string table and its buffers.
bool decompress(byte_source& in, const pixel_sink& out);

}  // namespace pictorn
