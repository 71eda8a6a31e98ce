// LZW encoder: string table as a hash of 5003 slots, code packing, sub-blocks.
#include "tetrapal/shell/lzw_encoder.h"

#include <cstring>
#include <new>

#include "tetrapal/shell/conversion_pass.h"
#include "tetrapal/shell/conversion_run.h"
#include "tetrapal/shell/gif_writer.h"
#include "tetrapal/shell/tga_reader.h"

namespace tetrapal {

std::array<int32_t, hash_size> hash_keys{};
std::array<uint16_t, hash_size> hash_codes{};
int16_t start_bits = 0;
int16_t clear_code = 0;
int16_t eoi_code = 0;
int16_t next_code = 0;
int16_t code_bits = 0;
int16_t code_limit = 0;
bool clear_pending = false;
uint32_t bit_buffer = 0;
int16_t bit_count = 0;
std::array<uint8_t, data_block_size> data_block{};
uint16_t data_block_used = 0;
std::unique_ptr<uint8_t[]> out_buffer;
uint16_t out_used = 0;
std::unique_ptr<uint8_t[]> pixel_row;

namespace {

// The pixel source: the rows of indices fetched one at a time from the
// conversion pass. Kept in a local record so that the encoder's inner loop can
// hold it in registers.
struct pixel_source {
    int16_t rows_to_go;   // rows not yet fetched
    int16_t pixels_left;  // pixels of the current row not yet taken
    const uint8_t* next;  // the next pixel of the current row
};

enum class pixel_status { pixel, end, failed };

inline pixel_status next_pixel(pixel_source& src, uint8_t& c)
{
    if (src.pixels_left <= 0) {
        if (src.rows_to_go <= 0) return pixel_status::end;
        src.rows_to_go = static_cast<int16_t>(src.rows_to_go - 1);
        if (next_index_row(pixel_row.get()) != 0) return pixel_status::failed;
        src.pixels_left = image_width;
        src.next = pixel_row.get();
    }
    c = *src.next++;
    src.pixels_left = static_cast<int16_t>(src.pixels_left - 1);
    return pixel_status::pixel;
}

int16_t low_mask(int16_t bits)
{
    return static_cast<int16_t>((1 << bits) - 1);
}

void write_out_buffer()
{
    gif_put(out_buffer.get(), out_used);
    out_used = 0;
}

}  // namespace

void lzw_hash_clear()
{
    hash_keys.fill(-1);
}

void block_flush()
{
    if (data_block_used == 0) return;
    if (out_used > out_buffer_size - 256) write_out_buffer();
    out_buffer[out_used] = static_cast<uint8_t>(data_block_used);  // count byte
    std::memcpy(out_buffer.get() + out_used + 1, data_block.data(), data_block_used);
    out_used = static_cast<uint16_t>(out_used + data_block_used + 1);
    data_block_used = 0;
}

namespace {

// The bodies of block_put and lzw_put_code, inlined into the encoder's loop.
inline void put_byte(uint8_t byte)
{
    data_block[data_block_used] = byte;
    data_block_used = static_cast<uint16_t>(data_block_used + 1);
    if (data_block_used == data_block_size) block_flush();
}

inline void put_code(int16_t code)
{
    bit_buffer &= (uint32_t{1} << bit_count) - 1u;
    if (bit_count > 0) {
        bit_buffer |= static_cast<uint32_t>(code) << bit_count;
    } else {
        bit_buffer = static_cast<uint32_t>(code);
    }
    bit_count = static_cast<int16_t>(bit_count + code_bits);

    while (bit_count >= 8) {
        put_byte(static_cast<uint8_t>(bit_buffer & 0xFF));
        bit_buffer >>= 8;
        bit_count = static_cast<int16_t>(bit_count - 8);
    }

    // Widen the codes once the table outgrows the width, or go back to the
    // start width after a clear.
    if (next_code > code_limit || clear_pending) {
        if (clear_pending) {
            code_bits = start_bits;
            code_limit = low_mask(code_bits);
            clear_pending = false;
        } else {
            code_bits = static_cast<int16_t>(code_bits + 1);
            code_limit = code_bits == max_code_bits ? max_code_count : low_mask(code_bits);
        }
    }

    // The end code pads the last byte with zero bits.
    if (code == eoi_code) {
        while (bit_count > 0) {
            put_byte(static_cast<uint8_t>(bit_buffer & 0xFF));
            bit_buffer >>= 8;
            bit_count = static_cast<int16_t>(bit_count - 8);
        }
    }
}

}  // namespace

void lzw_put_code(int16_t code)
{
    put_code(code);
}

void block_put(uint8_t byte)
{
    put_byte(byte);
}

void lzw_table_reset()
{
    lzw_hash_clear();
    next_code = static_cast<int16_t>(clear_code + 2);
    clear_pending = true;
    lzw_put_code(clear_code);
}

namespace {

// The search of the string table for key (pixel c after prefix): true when
// found, with slot at the string; false with slot where the search ended,
// the slot a new string takes.
inline bool hash_find(int32_t key, uint8_t c, int16_t prefix, int16_t& slot)
{
    slot = static_cast<int16_t>((c << hash_shift) ^ prefix);
    const int32_t first = hash_keys[static_cast<std::size_t>(slot)];
    if (first == key) return true;
    if (first < 0) return false;
    // Second probe: step back by hash_size - slot, wrapping, until the string
    // or a slot holding a key of 0 or below.
    const int16_t step = slot == 0 ? int16_t{1} : static_cast<int16_t>(hash_size - slot);
    for (;;) {
        slot = static_cast<int16_t>(slot - step);
        if (slot < 0) slot = static_cast<int16_t>(slot + hash_size);
        const int32_t k = hash_keys[static_cast<std::size_t>(slot)];
        if (k == key) return true;
        if (k <= 0) return false;
    }
}

// The strings of the table since the last reset, in a second table that gives
// the same answers with fewer probes.
//
// Keys are never removed and the table never fills, so as long as no slot
// holds the key 0 (prefix 0, pixel 0) where a second probe can reach it, the
// search above finds a string exactly when it has been entered since the last
// reset, wherever it sits. Second probes never reach slot 0: they visit
// multiples of the first slot modulo the prime 5003, or step down from 5002.
// The key 0 starts its search at slot 0 and lands there unless another string
// whose first probe is slot 0 came first; only then can it sit where later
// searches stop, and from that point to the next reset the encoder enters the
// strings of this table into the hash slot by slot and follows it exactly.
constexpr uint32_t string_slots = 8192;  // a power of two, load at most 47%
// key << 12 | code, 0 for an empty slot (codes are at least clear_code + 2).
std::array<uint32_t, string_slots> string_table{};
// The keys entered since the last reset, in order; entry i has code clear_code + 2 + i.
std::array<int32_t, max_code_count> string_log{};

// The pixel's part of a string's first slot: the pixel's bits spread over the
// 13 bits of a slot number, so that the strings of one prefix scatter. It is
// known before the prefix is, which keeps the prefix-to-prefix path of the
// encoder's loop at one XOR and one load.
constexpr std::array<uint16_t, 256> make_pixel_spread()
{
    std::array<uint16_t, 256> t{};
    for (uint32_t c = 0; c < 256; ++c) {
        t[c] = static_cast<uint16_t>((c * 0x9E3779B1u) >> 19);
    }
    return t;
}
constexpr std::array<uint16_t, 256> pixel_spread = make_pixel_spread();

// The probe step of a pixel's strings: odd, so that it visits every slot, and
// different for different pixels, so that the strings of consecutive prefixes
// with one pixel, whose first slots lie side by side, do not pile up.
constexpr std::array<uint16_t, 256> make_pixel_step()
{
    std::array<uint16_t, 256> t{};
    for (uint32_t c = 0; c < 256; ++c) {
        t[c] = static_cast<uint16_t>(((c * 0x85EBCA77u) >> 19) | 1u);
    }
    return t;
}
constexpr std::array<uint16_t, 256> pixel_step = make_pixel_step();

// 0 when the string (pixel c after prefix) is not in string_table, else
// key << 12 | code; slot where found or where the search ended.
inline uint32_t string_find(int32_t key, uint8_t c, int16_t prefix, uint32_t& slot)
{
    const uint32_t tag = static_cast<uint32_t>(key) << 12;
    slot = pixel_spread[c] ^ static_cast<uint32_t>(prefix);  // prefix < 4096
    for (;;) {
        const uint32_t e = string_table[slot];
        if (e - tag - 1u < 4095u) return e;  // same key, code 1..4095
        if (e == 0) return 0;
        slot = (slot + pixel_step[c]) & (string_slots - 1);
    }
}

}  // namespace

namespace {

// The encoder's code output during lzw_encode, kept in a local record so that
// the loop holds it in registers: the same steps as lzw_put_code and
// block_put on the same values, with the program-wide state brought up to
// date when the encoding ends.
struct code_output {
    uint64_t bits;       // code bits not yet in bytes, least significant first
    int32_t count;       // number of them
    int32_t width;       // code_bits
    int32_t limit;       // code_limit
    int32_t next;        // next_code
    bool pending;        // clear_pending
    uint32_t used;       // bytes in data_block
};

inline void out_flush(code_output& o)
{
    data_block_used = static_cast<uint16_t>(o.used);
    block_flush();
    o.used = 0;
}

inline void out_byte(code_output& o, uint8_t byte)
{
    data_block[o.used] = byte;
    o.used += 1;
    if (o.used == data_block_size) out_flush(o);
}

// lzw_put_code: the code at the current width (bits above it never reach the
// stream), then the width update.
inline void out_code(code_output& o, int32_t code)
{
    o.bits |= (static_cast<uint64_t>(static_cast<uint32_t>(code)) & ((uint64_t{1} << o.width) - 1u))
              << o.count;
    o.count += o.width;
    // A code of at most 12 bits after at most 7 waiting ones completes at most
    // two bytes. With room for two in the sub-block both are stored and the
    // count moves by the complete ones (the other is overwritten later), which
    // spares the processor a loop whose length it cannot foresee.
    if (o.used + 2 < data_block_size) {
        const auto complete = static_cast<uint32_t>(o.count) >> 3;
        data_block[o.used] = static_cast<uint8_t>(o.bits & 0xFF);
        data_block[o.used + 1] = static_cast<uint8_t>(o.bits >> 8 & 0xFF);
        o.used += complete;
        o.bits >>= 8 * complete;
        o.count -= static_cast<int32_t>(8 * complete);
    }
    while (o.count >= 8) {
        out_byte(o, static_cast<uint8_t>(o.bits & 0xFF));
        o.bits >>= 8;
        o.count -= 8;
    }
    if (o.next > o.limit || o.pending) {
        if (o.pending) {
            o.width = start_bits;
            o.limit = low_mask(start_bits);
            o.pending = false;
        } else {
            o.width += 1;
            o.limit = o.width == max_code_bits ? max_code_count : low_mask(static_cast<int16_t>(o.width));
        }
    }
    if (code == eoi_code) {
        while (o.count > 0) {
            out_byte(o, static_cast<uint8_t>(o.bits & 0xFF));
            o.bits >>= 8;
            o.count -= 8;
        }
    }
}

// The program-wide encoder state from the local record.
void out_store(const code_output& o)
{
    bit_buffer = static_cast<uint32_t>(o.bits);
    bit_count = static_cast<int16_t>(o.count);
    code_bits = static_cast<int16_t>(o.width);
    code_limit = static_cast<int16_t>(o.limit);
    next_code = static_cast<int16_t>(o.next);
    clear_pending = o.pending;
    data_block_used = static_cast<uint16_t>(o.used);
}

}  // namespace

void lzw_encode(int16_t first_bits)
{
    pixel_source src{image_height, 0, nullptr};

    if (image_width <= 0) {
        conv_error = true;
        return;
    }
    pixel_row.reset(new (std::nothrow) uint8_t[static_cast<std::size_t>(image_width)]);
    if (!pixel_row) {
        conv_error = true;
        return;
    }
    out_buffer.reset(new (std::nothrow) uint8_t[out_buffer_size]);
    if (!out_buffer) {
        conv_error = true;
        return;
    }
    out_used = 0;

    start_bits = first_bits;
    clear_pending = false;
    code_bits = start_bits;
    code_limit = low_mask(code_bits);
    clear_code = static_cast<int16_t>(1 << (start_bits - 1));
    eoi_code = static_cast<int16_t>(clear_code + 1);
    next_code = static_cast<int16_t>(clear_code + 2);
    data_block_used = 0;
    bit_buffer = 0;
    bit_count = 0;

    uint8_t first = 0;
    if (next_pixel(src, first) != pixel_status::pixel) {
        conv_error = true;
        return;
    }
    int16_t prefix = first;

    code_output o{0, 0, code_bits, code_limit, next_code, false, 0};
    const auto table_reset = [&] {
        // lzw_table_reset on the local record.
        lzw_hash_clear();
        o.next = clear_code + 2;
        o.pending = true;
        out_code(o, clear_code);
    };

    lzw_hash_clear();
    string_table.fill(0);
    int16_t logged = 0;        // entries in string_log
    bool slot0_taken = false;  // a string whose first probe is slot 0 was entered
    bool follow_hash = false;  // the key 0 sits where searches stop: use the hash
    out_code(o, clear_code);

    for (;;) {
        uint8_t c = 0;
        const pixel_status got = next_pixel(src, c);
        if (got == pixel_status::end) break;
        if (got == pixel_status::failed) {
            out_store(o);
            conv_error = true;
            return;
        }

        const int32_t key = static_cast<int32_t>(c) * 4096 + prefix;

        if (!follow_hash) {
            uint32_t at = 0;
            const uint32_t e = string_find(key, c, prefix, at);
            if (e != 0) {
                prefix = static_cast<int16_t>(e & 0xFFF);
                continue;
            }
            const bool first_probe_0 = ((c << hash_shift) ^ prefix) == 0;
            out_code(o, prefix);
            prefix = c;
            if (o.next >= max_code_count) {
                table_reset();
                string_table.fill(0);
                logged = 0;
                slot0_taken = false;
                continue;
            }
            if (first_probe_0 && slot0_taken && key == 0) {
                // From here on the hash decides: enter this table's strings
                // into it in their order, then this one where its search ends.
                follow_hash = true;
                for (int16_t i = 0; i < logged; ++i) {
                    const int32_t k = string_log[static_cast<std::size_t>(i)];
                    int16_t slot = 0;
                    (void)hash_find(k, static_cast<uint8_t>(k >> 12), static_cast<int16_t>(k & 0xFFF), slot);
                    hash_keys[static_cast<std::size_t>(slot)] = k;
                    hash_codes[static_cast<std::size_t>(slot)] = static_cast<uint16_t>(clear_code + 2 + i);
                }
                int16_t slot = 0;
                (void)hash_find(key, 0, 0, slot);
                hash_codes[static_cast<std::size_t>(slot)] = static_cast<uint16_t>(o.next);
                o.next += 1;
                hash_keys[static_cast<std::size_t>(slot)] = key;
                continue;
            }
            if (first_probe_0) slot0_taken = true;
            string_table[at] = static_cast<uint32_t>(key) << 12 | static_cast<uint32_t>(o.next);
            string_log[static_cast<std::size_t>(logged)] = key;
            logged = static_cast<int16_t>(logged + 1);
            o.next += 1;
            continue;
        }

        int16_t slot = 0;
        if (hash_find(key, c, prefix, slot)) {
            prefix = static_cast<int16_t>(hash_codes[static_cast<std::size_t>(slot)]);
            continue;
        }
        out_code(o, prefix);
        prefix = c;
        if (o.next < max_code_count) {
            hash_codes[static_cast<std::size_t>(slot)] = static_cast<uint16_t>(o.next);
            o.next += 1;
            hash_keys[static_cast<std::size_t>(slot)] = key;
        } else {
            table_reset();
            string_table.fill(0);
            logged = 0;
            slot0_taken = false;
            follow_hash = false;
        }
    }

    out_code(o, prefix);
    out_code(o, eoi_code);
    out_store(o);
    block_flush();
    if (out_used > 0) write_out_buffer();
}

}  // namespace tetrapal
