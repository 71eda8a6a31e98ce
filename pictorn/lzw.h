// The GIF image data decoder: the LZW code stream, packed into data sub-blocks, to colour
// indices handed one at a time to putpixel, in the order in which they were encoded.
#pragma once

#include <array>
#include <cstdint>

namespace pictorn {

constexpr int16_t table_size = 4096;    // codes of at most 12 bits
constexpr int16_t max_codesize = 12;

extern uint32_t codebuf;                // bit accumulator; new bytes enter above the bits held
extern int16_t bitsleft;                // valid bits in codebuf
extern int16_t codesize;                // current code width in bits
extern int16_t csmask;                  // 2^codesize - 1
extern int16_t eodcode;                 // end-of-information code, clear code + 1
extern int16_t eofflag;                 // 1 once the data have ended
extern std::array<uint8_t, 256> rasterblock;   // the current data sub-block
extern int16_t rblen;                   // length of the current sub-block
extern int16_t rbp;                     // next byte of rasterblock to take
extern std::array<uint16_t, table_size> prefix;   // code of the string that a code extends
extern std::array<uint8_t, table_size> lastchar;  // last colour index of a code's string
extern std::array<uint8_t, table_size> buf;       // output stack, growing down from its end
extern uint8_t* bufp;                   // top of the stack

// Prints "error\n"; never ends the run.
void perr();

// Decodes the image data at the input's position (the code size byte), handing every
// pixel to putpixel. Returns at the end code, at the end of the data, or where the data
// cannot go on being decoded.
void decompress();

}  // namespace pictorn
