// Whether the input, seen block by block, is valid UTF-8 with multi-byte sequences: text
// that the character map would turn into junk, since it is not code page 437.
#pragma once

#include <cstddef>
#include <cstdint>

namespace flatchar {

struct utf8_check {
    bool valid = true;       // no byte so far breaks the UTF-8 rules
    bool multibyte = false;  // at least one sequence of two to four bytes began
    uint8_t owed = 0;        // continuation bytes the current sequence still needs
    uint8_t low = 0x80;      // the range the next continuation byte must lie in, which
    uint8_t high = 0xBF;     // excludes overlong forms, surrogates and values past U+10FFFF
};

// Feeds the next `count` bytes of the input. Once a byte breaks the rules the rest is
// not looked at.
void utf8_feed(utf8_check& check, const uint8_t* bytes, std::size_t count);

// At the end of the input: valid UTF-8, every sequence complete, and some of more than
// one byte.
inline bool looks_like_utf8(const utf8_check& check) {
    return check.valid && check.multibyte && check.owed == 0;
}

}  // namespace flatchar
