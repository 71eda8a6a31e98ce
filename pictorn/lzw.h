// The GIF image data decoder: the LZW code stream, packed into data sub-blocks, to colour
// indices handed to the bitmap writer in the order in which they were encoded.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace pictorn {

constexpr int16_t table_size = 4096;    // codes of at most 12 bits
constexpr int16_t max_codesize = 12;

// The faults in the image data that the decoder reports. Each prints "error\n" and none
// ends the run; the last three also end decoding.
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

extern int16_t eofflag;                 // 1 once the data have ended (zero-length block or end of file)
extern std::array<uint8_t, 256> rasterblock;   // the latest data sub-block read
extern int16_t rblen;                   // length of that sub-block
extern std::array<uint16_t, table_size> prefix;   // code of the string that a code extends
extern std::array<uint8_t, table_size> lastchar;  // last colour index of a code's string
extern std::array<uint8_t, table_size> buf;       // output stack, growing down from its end
extern uint8_t* bufp;                   // top of the stack

// How often each fault was reported since decompress began.
extern std::array<uint64_t, fault_kinds> fault_counts;

// Prints "error\n" and counts the fault; never ends the run.
void perr(fault why);

// Decodes the image data at the input's position (the code size byte), handing every
// pixel to the bitmap writer. Returns at the end code, at the end of the data, or where
// the data cannot go on being decoded.
void decompress();

}  // namespace pictorn
