// LZW encoder of the GIF writer: variable-width codes up to 12 bits, a string
// table held as an open-addressed hash with double hashing, the code stream
// packed into 254-byte data sub-blocks and the sub-blocks gathered in a
// 65520-byte buffer written in large writes. It pulls the rows of palette
// indices from the conversion pass.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

namespace tetrapal {

constexpr int16_t hash_size = 5003;
constexpr int16_t hash_shift = 4;
constexpr int16_t max_code_bits = 12;
constexpr int16_t max_code_count = 4096;
constexpr uint16_t out_buffer_size = 65520;
constexpr uint16_t data_block_size = 254;

// String table: key pixel x 4096 + prefix, -1 for an empty slot.
extern std::array<int32_t, hash_size> hash_keys;
extern std::array<uint16_t, hash_size> hash_codes;

extern int16_t start_bits;    // width at the start and after each clear
extern int16_t clear_code;
extern int16_t eoi_code;
extern int16_t next_code;     // code of the next new string
extern int16_t code_bits;     // current width
extern int16_t code_limit;    // 2^code_bits - 1, or 4096 once code_bits is 12
extern bool clear_pending;    // the next width update goes back to start_bits
extern uint32_t bit_buffer;   // code bits not yet in bytes, least significant first
extern int16_t bit_count;
extern std::array<uint8_t, data_block_size> data_block;
extern uint16_t data_block_used;
extern std::unique_ptr<uint8_t[]> out_buffer;
extern uint16_t out_used;
extern std::unique_ptr<uint8_t[]> pixel_row;

// Encodes the image_height rows of the image at start_bits = minimum code size
// + 1, writing the sub-blocks to gif_file. Failures set conv_error.
void lzw_encode(int16_t first_bits);

// The encoder's steps.
void lzw_put_code(int16_t code);
void lzw_table_reset();
void lzw_hash_clear();
void block_put(uint8_t byte);
void block_flush();

}  // namespace tetrapal
