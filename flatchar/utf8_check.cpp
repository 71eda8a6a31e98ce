// The UTF-8 check of flatchar's input: the rules of well-formed UTF-8, byte by byte, with
// runs of ASCII passed over 64 bytes at a time.
#include "flatchar/utf8_check.h"

#include <cstring>

namespace flatchar {

namespace {

// Whether any of `count` bytes (a multiple of eight) has its top bit set.
bool any_top_bit(const uint8_t* bytes, std::size_t count) {
    uint64_t any = 0;
    for (std::size_t k = 0; k < count; k += 8) {
        uint64_t word;
        std::memcpy(&word, bytes + k, 8);
        any |= word;
    }
    return (any & 0x8080808080808080u) != 0;
}

}  // namespace

void utf8_feed(utf8_check& check, const uint8_t* bytes, std::size_t count) {
    std::size_t i = 0;
    while (check.valid && i < count) {
        if (check.owed == 0) {
            // Runs of ASCII, 64 bytes and then eight at a time: none with its top bit set.
            while (i + 64 <= count && !any_top_bit(bytes + i, 64)) i += 64;
            while (i + 8 <= count && !any_top_bit(bytes + i, 8)) i += 8;
            if (i == count) break;
        }
        const uint8_t b = bytes[i++];
        if (check.owed > 0) {
            if (b < check.low || b > check.high) {
                check.valid = false;
                break;
            }
            --check.owed;
            check.low = 0x80;
            check.high = 0xBF;
            continue;
        }
        if (b < 0x80) continue;
        check.multibyte = true;
        if (b >= 0xC2 && b <= 0xDF) {
            check.owed = 1;
        } else if (b >= 0xE0 && b <= 0xEF) {
            check.owed = 2;
            if (b == 0xE0) check.low = 0xA0;   // no overlong three-byte form
            if (b == 0xED) check.high = 0x9F;  // no surrogate
        } else if (b >= 0xF0 && b <= 0xF4) {
            check.owed = 3;
            if (b == 0xF0) check.low = 0x90;   // no overlong four-byte form
            if (b == 0xF4) check.high = 0x8F;  // nothing past U+10FFFF
        } else {
            check.valid = false;  // a continuation byte without a lead, 0xC0, 0xC1, 0xF5 to 0xFF
        }
    }
}

}  // namespace flatchar
