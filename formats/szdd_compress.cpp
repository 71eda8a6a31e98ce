// The compressor sees the data behind 4095 spaces: the decoder's window starts filled
// with spaces, so the first bytes can already be matched against them. A match reaches
// at most 4095 bytes back, and every window slot it reads is still unchanged when read.
//
// Positions count from the first of those spaces. The text buffer holds the window
// behind the position being encoded and the input taken in ahead of it; a position is
// encoded only when 24 bytes follow it (the longest match at the next position, and the
// hash of its last byte), or when the input has ended, so each decision sees what it
// would see with the whole input at hand.
#include "formats/szdd_compress.h"

#include <algorithm>
#include <cstring>

namespace formats {

namespace {

constexpr int64_t max_distance = szdd_window_size - 1;
constexpr int64_t prefix = max_distance;
constexpr int64_t lookahead = 24;
constexpr std::size_t text_capacity = szdd_window_size + (std::size_t{1} << 17);
constexpr uint32_t hash_bits = 15;
constexpr int chain_limit = 256;
constexpr int64_t none = -1;
constexpr std::size_t slot_mask = szdd_window_size - 1;

const uint8_t* text_at(const szdd_compressor& c, int64_t position) {
    return c.text.data() + (position - c.base);
}

uint32_t hash3(const uint8_t* p) {
    uint32_t v = static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16;
    return (v * 2654435761u) >> (32 - hash_bits);
}

// Puts position at into the hash chains (when three bytes start there).
void insert(szdd_compressor& c, int64_t at) {
    if (c.end - at < static_cast<int64_t>(szdd_min_match)) return;
    uint32_t h = hash3(text_at(c, at));
    c.previous[static_cast<std::size_t>(at) & slot_mask] = c.head[h];
    c.head[h] = at;
}

// The longest match for the text at `at` among earlier positions; length 0 if none of
// at least 3 bytes.
std::size_t longest(const szdd_compressor& c, int64_t at, std::size_t* from) {
    std::size_t limit = std::min(szdd_max_match, static_cast<std::size_t>(c.end - at));
    if (limit < szdd_min_match) return 0;
    std::size_t best = 0;
    const uint8_t* here = text_at(c, at);
    int64_t candidate = c.head[hash3(here)];
    int steps = chain_limit;
    while (candidate != none && steps-- > 0) {
        if (candidate >= at || at - candidate > max_distance) break;
        const uint8_t* there = text_at(c, candidate);
        if (there[best] == here[best] || best == 0) {
            std::size_t n = 0;
            while (n < limit && there[n] == here[n]) ++n;
            if (n > best) {
                best = n;
                *from = static_cast<std::size_t>(candidate);
                if (n == limit) break;
            }
        }
        int64_t next = c.previous[static_cast<std::size_t>(candidate) & slot_mask];
        if (next >= candidate) break;  // the slot was reused by a newer position
        candidate = next;
    }
    return best >= szdd_min_match ? best : 0;
}

// Items go into groups of a flag byte and eight items; a full group goes to out when
// the next one opens.
void flush_group(szdd_compressor& c, std::vector<uint8_t>& out) {
    out.insert(out.end(), c.group.begin(), c.group.begin() + static_cast<long>(c.group_size));
    c.group_size = 0;
}

void begin_item(szdd_compressor& c, bool literal, std::vector<uint8_t>& out) {
    if (c.items == 8) {
        flush_group(c, out);
        c.group[0] = 0;
        c.group_size = 1;
        c.items = 0;
    }
    if (literal) c.group[0] = static_cast<uint8_t>(c.group[0] | 1u << c.items);
    ++c.items;
}

void put_literal(szdd_compressor& c, uint8_t byte, std::vector<uint8_t>& out) {
    begin_item(c, true, out);
    c.group[c.group_size++] = byte;
}

// A match of length bytes from the window slot of the text position from.
void put_match(szdd_compressor& c, std::size_t from, std::size_t length, std::vector<uint8_t>& out) {
    begin_item(c, false, out);
    // Text position p (after the prefix of spaces) sits at window slot
    // (p - prefix + 4096 - 16) mod 4096.
    std::size_t slot = (from + szdd_window_start + szdd_window_size - prefix) & slot_mask;
    std::size_t code = length - szdd_min_match;
    c.group[c.group_size++] = static_cast<uint8_t>(slot & 0xFF);
    c.group[c.group_size++] = static_cast<uint8_t>((slot >> 4 & 0xF0) | code);
}

// Encodes every position that has enough text after it (all of them once the input
// has ended).
void encode(szdd_compressor& c, bool ended, std::vector<uint8_t>& out) {
    while (c.at < c.end) {
        if (!ended && c.end - c.at < lookahead) break;
        if (!c.primed) {
            // The spaces go into the chains once the bytes that follow them are known.
            for (int64_t p = 0; p < prefix; ++p) insert(c, p);
            c.primed = true;
        }
        if (!c.length_known) {
            c.length = longest(c, c.at, &c.from);
            c.length_known = true;
        }
        const uint8_t byte = *text_at(c, c.at);
        if (c.length == 0) {
            put_literal(c, byte, out);
            insert(c, c.at);
            ++c.at;
            c.length_known = false;
            continue;
        }
        // One step of lazy matching: a longer match at the next byte is worth a literal.
        insert(c, c.at);
        std::size_t next_from = 0;
        std::size_t next_length =
            c.length < szdd_max_match && c.at + 1 < c.end ? longest(c, c.at + 1, &next_from) : 0;
        if (next_length > c.length) {
            put_literal(c, byte, out);
            ++c.at;
            c.length = next_length;
            c.from = next_from;
            continue;
        }
        put_match(c, c.from, c.length, out);
        for (std::size_t k = 1; k < c.length; ++k) insert(c, c.at + static_cast<int64_t>(k));
        c.at += static_cast<int64_t>(c.length);
        c.length_known = false;
    }
}

}  // namespace

std::array<uint8_t, szdd_header_size> szdd_header_bytes(uint8_t missing_char, uint32_t length) {
    std::array<uint8_t, szdd_header_size> h{};
    std::copy(szdd_magic.begin(), szdd_magic.end(), h.begin());
    h[8] = szdd_mode_lzss;
    h[9] = missing_char;
    for (int i = 0; i < 4; ++i) h[10 + static_cast<std::size_t>(i)] = static_cast<uint8_t>(length >> (8 * i) & 0xFF);
    return h;
}

void szdd_compress_begin(szdd_compressor& c) {
    c.text.assign(text_capacity, 0);
    std::memset(c.text.data(), ' ', prefix);
    c.base = 0;
    c.end = prefix;
    c.at = prefix;
    c.head.assign(std::size_t{1} << hash_bits, none);
    c.previous.assign(szdd_window_size, none);
    c.length = 0;
    c.from = 0;
    c.length_known = false;
    c.primed = false;
    c.group_size = 0;
    c.items = 8;
    c.taken = 0;
}

void szdd_compress_feed(szdd_compressor& c, const uint8_t* data, std::size_t size, std::vector<uint8_t>& out) {
    while (size > 0) {
        if (static_cast<std::size_t>(c.end - c.base) == c.text.size()) {
            // Full: keep the window behind the next position to encode, drop the rest.
            const int64_t keep = c.at - max_distance;
            const auto drop = static_cast<std::size_t>(keep - c.base);
            std::memmove(c.text.data(), c.text.data() + drop, static_cast<std::size_t>(c.end - keep));
            c.base = keep;
        }
        const std::size_t room = c.text.size() - static_cast<std::size_t>(c.end - c.base);
        const std::size_t n = std::min(room, size);
        std::memcpy(c.text.data() + (c.end - c.base), data, n);
        c.end += static_cast<int64_t>(n);
        c.taken += n;
        data += n;
        size -= n;
        encode(c, false, out);
    }
}

void szdd_compress_finish(szdd_compressor& c, std::vector<uint8_t>& out) {
    encode(c, true, out);
    flush_group(c, out);
    c.items = 8;
}

std::vector<uint8_t> szdd_compress(const uint8_t* data, std::size_t size, uint8_t missing_char) {
    if (uint64_t{size} > 0xFFFFFFFFu) return {};
    std::vector<uint8_t> out;
    out.reserve(szdd_header_size + size / 2 + 64);
    const auto header = szdd_header_bytes(missing_char, static_cast<uint32_t>(size));
    out.insert(out.end(), header.begin(), header.end());
    szdd_compressor c;
    szdd_compress_begin(c);
    szdd_compress_feed(c, data, size, out);
    szdd_compress_finish(c, out);
    return out;
}

}  // namespace formats
