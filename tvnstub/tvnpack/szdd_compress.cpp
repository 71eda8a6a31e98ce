// The compressor sees the data behind 4095 spaces: the decoder's window starts filled
// with spaces, so the first bytes can already be matched against them. A match reaches
// at most 4095 bytes back, and every window slot it reads is still unchanged when read.
#include "tvnpack/szdd_compress.h"

#include <algorithm>
#include <cstring>

#include "tvnstub/winapi/szdd.h"

namespace tvnpack {

namespace {

using winapi::szdd_max_match;
using winapi::szdd_min_match;
using winapi::szdd_window_size;

constexpr std::size_t max_distance = szdd_window_size - 1;
constexpr std::size_t prefix = max_distance;
constexpr uint32_t hash_bits = 15;
constexpr int chain_limit = 256;
constexpr int32_t none = -1;

uint32_t hash3(const uint8_t* p) {
    uint32_t v = static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16;
    return (v * 2654435761u) >> (32 - hash_bits);
}

// The hash chains over the text: head of each hash, and for each position (modulo the
// window) the previous position of the same hash.
struct match_finder {
    const uint8_t* text;
    std::size_t size;
    std::vector<int32_t> head;
    std::vector<int32_t> previous;

    match_finder(const uint8_t* t, std::size_t n) : text(t), size(n), head(std::size_t{1} << hash_bits, none),
                                                    previous(szdd_window_size, none) {}

    void insert(std::size_t at) {
        if (size - at < szdd_min_match) return;
        uint32_t h = hash3(text + at);
        previous[at & (szdd_window_size - 1)] = head[h];
        head[h] = static_cast<int32_t>(at);
    }

    // The longest match for the text at `at` among earlier positions; length 0 if none of
    // at least 3 bytes.
    std::size_t longest(std::size_t at, std::size_t* from) const {
        std::size_t limit = std::min(szdd_max_match, size - at);
        if (limit < szdd_min_match) return 0;
        std::size_t best = 0;
        int32_t candidate = head[hash3(text + at)];
        int steps = chain_limit;
        const uint8_t* here = text + at;
        while (candidate != none && steps-- > 0) {
            auto c = static_cast<std::size_t>(candidate);
            if (c >= at || at - c > max_distance) break;
            const uint8_t* there = text + c;
            if (there[best] == here[best] || best == 0) {
                std::size_t n = 0;
                while (n < limit && there[n] == here[n]) ++n;
                if (n > best) {
                    best = n;
                    *from = c;
                    if (n == limit) break;
                }
            }
            int32_t next = previous[c & (szdd_window_size - 1)];
            if (next >= candidate) break;  // the slot was reused by a newer position
            candidate = next;
        }
        return best >= szdd_min_match ? best : 0;
    }
};

// Collects items into groups of a flag byte and eight items.
struct group_writer {
    std::vector<uint8_t>& out;
    std::size_t flag_at = 0;
    int items = 8;

    explicit group_writer(std::vector<uint8_t>& o) : out(o) {}

    void begin_item(bool literal) {
        if (items == 8) {
            flag_at = out.size();
            out.push_back(0);
            items = 0;
        }
        if (literal) out[flag_at] = static_cast<uint8_t>(out[flag_at] | 1u << items);
        ++items;
    }

    void literal(uint8_t c) {
        begin_item(true);
        out.push_back(c);
    }

    // A match of length bytes from the window slot of the text position from.
    void match(std::size_t from, std::size_t length) {
        begin_item(false);
        // Text position p (after the prefix of spaces) sits at window slot
        // (p - prefix + 4096 - 16) mod 4096.
        std::size_t slot = (from + winapi::szdd_window_start + szdd_window_size - prefix) & (szdd_window_size - 1);
        std::size_t code = length - szdd_min_match;
        out.push_back(static_cast<uint8_t>(slot & 0xFF));
        out.push_back(static_cast<uint8_t>((slot >> 4 & 0xF0) | code));
    }
};

}  // namespace

std::vector<uint8_t> szdd_compress(const uint8_t* data, std::size_t size, uint8_t missing_char) {
    if (uint64_t{size} > 0xFFFFFFFFu) return {};
    std::vector<uint8_t> out;
    out.reserve(winapi::szdd_header_size + size / 2 + 64);
    out.insert(out.end(), winapi::szdd_magic.begin(), winapi::szdd_magic.end());
    out.push_back(winapi::szdd_mode_lzss);
    out.push_back(missing_char);
    for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<uint8_t>(size >> shift & 0xFF));
    if (size == 0) return out;

    std::vector<uint8_t> text(prefix + size);
    std::memset(text.data(), ' ', prefix);
    std::memcpy(text.data() + prefix, data, size);
    match_finder finder(text.data(), text.size());
    for (std::size_t p = 0; p < prefix; ++p) finder.insert(p);

    group_writer groups(out);
    std::size_t at = prefix;
    std::size_t end = text.size();
    std::size_t from = 0;
    std::size_t length = finder.longest(at, &from);
    while (at < end) {
        if (length == 0) {
            groups.literal(text[at]);
            finder.insert(at);
            ++at;
            length = at < end ? finder.longest(at, &from) : 0;
            continue;
        }
        // One step of lazy matching: a longer match at the next byte is worth a literal.
        finder.insert(at);
        std::size_t next_from = 0;
        std::size_t next_length = length < szdd_max_match && at + 1 < end ? finder.longest(at + 1, &next_from) : 0;
        if (next_length > length) {
            groups.literal(text[at]);
            ++at;
            length = next_length;
            from = next_from;
            continue;
        }
        groups.match(from, length);
        for (std::size_t k = 1; k < length; ++k) finder.insert(at + k);
        at += length;
        length = at < end ? finder.longest(at, &from) : 0;
    }
    return out;
}

}  // namespace tvnpack
