// LZW encoder of the GIF writer: variable-width codes up to 12 bits, a string
// table held as an open-addressed hash, the code stream
// packed into 254-byte data sub-blocks and the sub-blocks gathered in a
// 65520-byte buffer written in large writes. The writer pushes the rows of
// palette indices into it one at a time.
#pragma once

#include <array>
#include <cstdint>

#include "tetrapal/formats/byte_sink.h"

namespace tetrapal {

constexpr int16_t hash_size = 5003;
constexpr int16_t hash_shift = 4;
constexpr int16_t max_code_bits = 12;
constexpr int16_t max_code_count = 4096;
constexpr uint16_t out_buffer_size = 65520;
constexpr uint16_t data_block_size = 254;
// Slots of the string table (a power of two, above hash_size).
constexpr uint32_t string_slots = 8192;

// The whole state of one encoding.
struct lzw_state {
    byte_sink* sink;       // where the finished sub-blocks are written
    // Code numbers and widths.
    int32_t start_bits;    // width at the start and after each clear
    int32_t clear_code;
    int32_t eoi_code;
    int32_t next_code;     // code of the next new string
    int32_t code_bits;     // current width
    int32_t code_limit;    // 2^code_bits - 1, or 4096 once code_bits is 12
    bool clear_pending;    // the next width update goes back to start_bits

    // Code bits not yet in bytes, least significant first.
    uint64_t bit_buffer;
    int32_t bit_count;

    // The sub-block being filled and the finished sub-blocks not yet written.
    std::array<uint8_t, data_block_size> data_block;
    uint32_t data_block_used;
    std::array<uint8_t, out_buffer_size> out_buffer;
    uint32_t out_used;

    // The string being extended: its code, or -1 before the first pixel.
    int32_t prefix;

    // The string table: slots of key << 12 | code (key pixel x 4096 + prefix),
    // 0 for an empty slot. Probed in the encoder's own order, or from the one
    // string on which the old 5003-slot order decides until the next reset
    // (old_probe_order; see lzw_encoder.cpp) in that order, over slots 0..5002.
    std::array<uint32_t, string_slots> string_table;
    bool old_probe_order;
    // The keys in the order they were entered since the last reset (entry i has
    // code clear_code + 2 + i), for the change of order.
    std::array<int32_t, max_code_count> string_log;
    int32_t logged;
    bool slot0_taken;  // a string whose first old-order probe is slot 0 was entered
};

// Sets up `s` for an image at start_bits = minimum code size + 1, writing to
// `sink`: code numbers, empty tables and buffers, no prefix yet.
void lzw_start(lzw_state& s, int16_t first_bits, byte_sink& sink);

// Encodes one row of `width` palette indices. The first pixel of the image
// starts the code stream with a clear code.
void lzw_put_row(lzw_state& s, const uint8_t* row, int32_t width);

// Ends the code stream: the last string, the end code, the last sub-block, and
// writes what is left of the output buffer. Short writes record the sink's fault.
void lzw_finish(lzw_state& s);

// Empties the string table, numbers the strings from clear_code + 2 again and
// writes the clear code (at the width in force; the next code goes out at
// start_bits).
void lzw_table_reset(lzw_state& s);

// Moves the filled sub-block, count byte first, into the output buffer, writing
// the buffer to the sink first when it has no room left.
void block_flush(lzw_state& s);

// One byte of the code stream into the sub-block; a full sub-block is flushed.
inline void block_put(lzw_state& s, uint8_t byte)
{
    s.data_block[s.data_block_used] = byte;
    s.data_block_used += 1;
    if (s.data_block_used == data_block_size) block_flush(s);
}

// The code emitter: `code` at the current width, least significant bit first
// (bits above the width never reach the stream), then the width update; the
// end code pads the last byte with zero bits.
inline void lzw_put_code(lzw_state& s, int32_t code)
{
    s.bit_buffer |= (static_cast<uint64_t>(static_cast<uint32_t>(code)) & ((uint64_t{1} << s.code_bits) - 1u))
                    << s.bit_count;
    s.bit_count += s.code_bits;
    // A code of at most 12 bits after at most 7 waiting ones completes at most
    // two bytes. With room for two in the sub-block both are stored and the
    // count moves by the complete ones (the other is overwritten later), which
    // spares the processor a loop whose length it cannot foresee.
    if (s.data_block_used + 2 < data_block_size) {
        const auto complete = static_cast<uint32_t>(s.bit_count) >> 3;
        s.data_block[s.data_block_used] = static_cast<uint8_t>(s.bit_buffer & 0xFF);
        s.data_block[s.data_block_used + 1] = static_cast<uint8_t>(s.bit_buffer >> 8 & 0xFF);
        s.data_block_used += complete;
        s.bit_buffer >>= 8 * complete;
        s.bit_count -= static_cast<int32_t>(8 * complete);
    }
    while (s.bit_count >= 8) {
        block_put(s, static_cast<uint8_t>(s.bit_buffer & 0xFF));
        s.bit_buffer >>= 8;
        s.bit_count -= 8;
    }
    // Widen the codes once the table outgrows the width, or go back to the
    // start width after a clear.
    if (s.next_code > s.code_limit || s.clear_pending) {
        if (s.clear_pending) {
            s.code_bits = s.start_bits;
            s.clear_pending = false;
        } else {
            s.code_bits += 1;
        }
        s.code_limit = s.code_bits == max_code_bits ? max_code_count : (1 << s.code_bits) - 1;
    }
    if (code == s.eoi_code) {
        while (s.bit_count > 0) {
            block_put(s, static_cast<uint8_t>(s.bit_buffer & 0xFF));
            s.bit_buffer >>= 8;
            s.bit_count -= 8;
        }
    }
}

}  // namespace tetrapal
