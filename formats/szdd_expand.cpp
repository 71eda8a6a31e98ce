// The SZDD expander: LZSS over a 4096-byte ring. Every window index is kept to 12 bits,
// so no input, however damaged, can reach outside the window.
#include "formats/szdd.h"

#include <algorithm>
#include <cstring>

namespace formats {

// Must run before the first block of each stream. The spaces matter because a match may point at
// window places not yet written.
void szdd_expand_begin(szdd_expander& state) {
    state.window.fill(' ');
    state.position = static_cast<uint16_t>(szdd_window_start);
    state.flags = 0;
    state.flags_left = 0;
    state.match_first = 0;
    state.phase = szdd_need_flags;
}

// Can stop after any input byte: the state is loaded into locals and stored back at the end. The
// return value is the input used, so the caller passes the rest again once out has been emptied.
std::size_t szdd_expand_block(szdd_expander& state, const uint8_t* data, std::size_t size, uint8_t* out,
                              std::size_t capacity, std::size_t* produced) {
    constexpr uint32_t mask = szdd_window_size - 1;
    uint8_t* window = state.window.data();
    uint32_t position = state.position;
    uint32_t flags = state.flags;
    uint32_t flags_left = state.flags_left;
    szdd_phase phase = state.phase;
    const uint8_t* in = data;
    const uint8_t* end = data + size;

    *produced = 0;
    // Also keeps the subtraction below from wrapping around.
    if (capacity < szdd_max_match) return 0;
    uint8_t* put = out;
    // One input byte yields at most one match of 18 bytes; go on while there is room for it.
    uint8_t* room_end = out + (capacity - szdd_max_match);

    while (in < end && put <= room_end) {
        if (phase == szdd_need_match_2) {
            uint32_t second = *in++;
            // The index is a place in the window, not a distance back. Bytes 0x34 and 0x52 give
            // index 0x534 and length 2 + 3 = 5.
            uint32_t from = static_cast<uint32_t>(state.match_first) | ((second & 0xF0u) << 4);
            uint32_t length = (second & 0x0Fu) + szdd_min_match;
            for (uint32_t k = 0; k < length; ++k) {
                // Copied byte by byte because a match may read what it has just written: starting
                // one place behind position repeats the last byte.
                uint8_t c = window[(from + k) & mask];
                window[position] = c;
                position = (position + 1) & mask;
                *put++ = c;
            }
            phase = flags_left > 0 ? szdd_need_item : szdd_need_flags;
            continue;
        }
        if (phase == szdd_need_flags) {
            flags = *in++;
            flags_left = 8;
            phase = szdd_need_item;
            continue;
        }
        // An item: the low flag bit says which kind.
        uint32_t literal = flags & 1u;
        flags >>= 1;
        --flags_left;
        if (literal != 0) {
            uint8_t c = *in++;
            window[position] = c;
            position = (position + 1) & mask;
            *put++ = c;
            phase = flags_left > 0 ? szdd_need_item : szdd_need_flags;
        } else {
            // Kept in state, not in a local, so that a match split between two calls can be
            // finished by the next.
            state.match_first = *in++;
            phase = szdd_need_match_2;
        }
    }

    *produced = static_cast<std::size_t>(put - out);
    state.position = static_cast<uint16_t>(position);
    state.flags = static_cast<uint8_t>(flags);
    state.flags_left = static_cast<uint8_t>(flags_left);
    state.phase = phase;
    return static_cast<std::size_t>(in - data);
}

// Ending inside a group passes, since the last group may hold fewer than eight items; only a match
// cut after its first byte is incomplete.
bool szdd_expand_complete(const szdd_expander& state) { return state.phase != szdd_need_match_2; }

szdd_header_result szdd_read_header(const uint8_t* data, std::size_t size, szdd_header& header) {
    std::size_t compared = std::min(size, szdd_magic.size());
    if (size < szdd_magic.size() || std::memcmp(data, szdd_magic.data(), compared) != 0) return szdd_not_szdd;
    if (size < szdd_header_size) return szdd_truncated;
    header.mode = data[8];
    header.missing_char = data[9];
    header.length = static_cast<uint32_t>(data[10]) | static_cast<uint32_t>(data[11]) << 8 |
                    static_cast<uint32_t>(data[12]) << 16 | static_cast<uint32_t>(data[13]) << 24;
    // The header is filled in even when the mode is unknown.
    return header.mode == szdd_mode_lzss ? szdd_ok : szdd_unknown_mode;
}

}  // namespace formats
