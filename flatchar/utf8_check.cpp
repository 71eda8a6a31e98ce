// The UTF-8 check of flatchar's input: the rules of well-formed UTF-8, byte by byte, with
// runs of ASCII passed over eight bytes at a time.
#include "flatchar/utf8_check.h"

#include <cstring>

namespace flatchar {

void utf8_feed(utf8_check& check, const uint8_t* bytes, std::size_t count) {
    std::size_t i = 0;
    while (check.valid && i < count) {
        if (check.owed == 0) {
            // Eight ASCII bytes at once: none with its top bit set.
            uint64_t word;
            while (i + 8 <= count && (std::memcpy(&word, bytes + i, 8), (word & 0x8080808080808080u) == 0)) i += 8;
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
