// LZW encoder: the string table and its two probe orders, the code stream.
#include "tetrapal/formats/lzw_encoder.h"

#include <cstring>

namespace tetrapal {

namespace {

void write_out_buffer(lzw_state& s)
{
    sink_put(*s.sink, s.out_buffer.data(), s.out_used);
    s.out_used = 0;
}

// The string table has one set of slots and two probe orders.
//
// The old order is the 5003-slot hash with double hashing: the first probe is
// (c x 16) XOR prefix, the second probes step back by 5003 minus that slot,
// wrapping, until the string or a slot holding a key of 0 or below (an empty
// slot, or the key 0 of prefix 0 and pixel 0), where a new string is entered.
// Its quirk: a search that meets the key 0 stops there, so that the new string
// takes the key 0's slot, and a string that lies beyond it is entered again.
//
// Keys are never removed and the table never fills, so as long as no slot
// holds the key 0 where a second probe can reach it, the old order finds a
// string exactly when it has been entered since the last reset, wherever it
// sits: any order gives the same codes. Second probes never reach slot 0: they
// visit multiples of the first slot modulo the prime 5003, or step down from
// 5002. The key 0 starts its search at slot 0 and lands there unless another
// string whose first probe is slot 0 came first; only then can it sit where
// later searches stop. So the table is probed in the encoder's own order, with
// fewer probes, and from that string to the next reset (old_probe_order) in the
// old order, the strings entered so far laid out again as the old order placed
// them.

// A slot's entry holds `key`: the same key, with a code of 1..4095.
inline bool holds_key(uint32_t e, uint32_t tag)
{
    return e - tag - 1u < 4095u;
}

// The old order: true when the key (pixel c after prefix) is found, with slot
// at the string; false with slot where the search ended, the slot a new string
// takes.
bool old_order_find(const lzw_state& s, int32_t key, uint8_t c, int32_t prefix, int32_t& slot)
{
    const uint32_t tag = static_cast<uint32_t>(key) << 12;
    slot = (c << hash_shift) ^ prefix;
    const uint32_t first = s.string_table[static_cast<std::size_t>(slot)];
    if (holds_key(first, tag)) return true;
    if (first == 0) return false;
    const int32_t step = slot == 0 ? 1 : hash_size - slot;
    for (;;) {
        slot -= step;
        if (slot < 0) slot += hash_size;
        const uint32_t e = s.string_table[static_cast<std::size_t>(slot)];
        if (holds_key(e, tag)) return true;
        if (e < 4096u) return false;  // empty, or the key 0
    }
}

// The pixel's part of a string's first slot in the encoder's own order: the
// pixel's bits spread over the 13 bits of a slot number, so that the strings of
// one prefix scatter. It is known before the prefix is, which keeps the
// prefix-to-prefix path of the encoder's loop at one XOR and one load.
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

// The encoder's own order: 0 when the string (pixel c after prefix) is not in
// the table, else key << 12 | code; slot where found or where the search ended.
inline uint32_t string_find(const lzw_state& s, int32_t key, uint8_t c, int32_t prefix, uint32_t& slot)
{
    const uint32_t tag = static_cast<uint32_t>(key) << 12;
    slot = pixel_spread[c] ^ static_cast<uint32_t>(prefix);  // prefix < 4096
    for (;;) {
        const uint32_t e = s.string_table[slot];
        if (holds_key(e, tag)) return e;
        if (e == 0) return 0;
        slot = (slot + pixel_step[c]) & (string_slots - 1);
    }
}

// From here to the next reset the old order decides: the strings entered so far
// are laid out again in it, in their order, then the new string (key 0) where
// its search ends.
void change_to_old_order(lzw_state& s)
{
    s.old_probe_order = true;
    s.string_table.fill(0);
    for (int32_t i = 0; i < s.logged; ++i) {
        const int32_t k = s.string_log[static_cast<std::size_t>(i)];
        int32_t slot = 0;
        (void)old_order_find(s, k, static_cast<uint8_t>(k >> 12), k & 0xFFF, slot);
        s.string_table[static_cast<std::size_t>(slot)] =
            static_cast<uint32_t>(k) << 12 | static_cast<uint32_t>(s.clear_code + 2 + i);
    }
    int32_t slot = 0;
    (void)old_order_find(s, 0, 0, 0, slot);
    s.string_table[static_cast<std::size_t>(slot)] = static_cast<uint32_t>(s.next_code);
    s.next_code += 1;
}

// One pixel c after the string `prefix` in the old order; the new prefix.
int32_t put_pixel_in_old_order(lzw_state& s, uint8_t c, int32_t prefix)
{
    const int32_t key = static_cast<int32_t>(c) * 4096 + prefix;
    int32_t slot = 0;
    if (old_order_find(s, key, c, prefix, slot)) return s.string_table[static_cast<std::size_t>(slot)] & 0xFFF;
    lzw_put_code(s, prefix);
    if (s.next_code < max_code_count) {
        s.string_table[static_cast<std::size_t>(slot)] =
            static_cast<uint32_t>(key) << 12 | static_cast<uint32_t>(s.next_code);
        s.next_code += 1;
    } else {
        lzw_table_reset(s);
    }
    return c;
}

}  // namespace

void block_flush(lzw_state& s)
{
    if (s.data_block_used == 0) return;
    if (s.out_used > out_buffer_size - 256u) write_out_buffer(s);
    s.out_buffer[s.out_used] = static_cast<uint8_t>(s.data_block_used);  // count byte
    std::memcpy(s.out_buffer.data() + s.out_used + 1, s.data_block.data(), s.data_block_used);
    s.out_used += s.data_block_used + 1;
    s.data_block_used = 0;
}

namespace {

// An empty string table: no string entered, the next code the first after the
// end code.
void clear_string_table(lzw_state& s)
{
    s.string_table.fill(0);
    s.logged = 0;
    s.slot0_taken = false;
    s.old_probe_order = false;
    s.next_code = s.clear_code + 2;
}

}  // namespace

void lzw_table_reset(lzw_state& s)
{
    clear_string_table(s);
    s.clear_pending = true;
    lzw_put_code(s, s.clear_code);
}

void lzw_start(lzw_state& s, int16_t first_bits, byte_sink& sink)
{
    s.sink = &sink;
    s.start_bits = first_bits;
    s.clear_code = 1 << (first_bits - 1);
    s.eoi_code = s.clear_code + 1;
    s.code_bits = first_bits;
    s.code_limit = (1 << first_bits) - 1;
    s.clear_pending = false;
    s.bit_buffer = 0;
    s.bit_count = 0;
    s.data_block_used = 0;
    s.out_used = 0;
    s.prefix = -1;
    clear_string_table(s);
}

void lzw_put_row(lzw_state& s, const uint8_t* row, int32_t width)
{
    int32_t x = 0;
    if (s.prefix < 0) {
        if (width <= 0) return;
        s.prefix = row[0];
        lzw_put_code(s, s.clear_code);
        x = 1;
    }
    int32_t prefix = s.prefix;
    for (; x < width; ++x) {
        const uint8_t c = row[x];
        if (s.old_probe_order) {
            prefix = put_pixel_in_old_order(s, c, prefix);
            continue;
        }
        const int32_t key = static_cast<int32_t>(c) * 4096 + prefix;
        uint32_t at = 0;
        const uint32_t e = string_find(s, key, c, prefix, at);
        if (e != 0) {
            prefix = static_cast<int32_t>(e & 0xFFF);
            continue;
        }
        const bool first_probe_0 = ((c << hash_shift) ^ prefix) == 0;
        lzw_put_code(s, prefix);
        prefix = c;
        if (s.next_code >= max_code_count) {
            lzw_table_reset(s);
            continue;
        }
        if (first_probe_0 && s.slot0_taken && key == 0) {
            change_to_old_order(s);
            continue;
        }
        if (first_probe_0) s.slot0_taken = true;
        s.string_table[at] = static_cast<uint32_t>(key) << 12 | static_cast<uint32_t>(s.next_code);
        s.string_log[static_cast<std::size_t>(s.logged)] = key;
        s.logged += 1;
        s.next_code += 1;
    }
    s.prefix = prefix;
}

void lzw_finish(lzw_state& s)
{
    lzw_put_code(s, s.prefix);
    lzw_put_code(s, s.eoi_code);
    block_flush(s);
    if (s.out_used > 0) write_out_buffer(s);
}

}  // namespace tetrapal
