#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "flatchar/char_map.h"
#include "flatchar/flatchar.h"

namespace {

TEST(BuiltinMap, FoldsTheUpperHalfAndDel) {
    struct { uint8_t in; uint8_t out; } cases[] = {
        {0x7F, '^'}, {0xFF, ' '}, {0xB3, '|'}, {0xBA, '|'}, {0xC4, '-'}, {0xCD, '-'},
        {0x80, 'C'}, {0x82, 'e'}, {0x9C, '#'}, {0xB0, '#'}, {0xDB, '#'}, {0xDC, '_'},
        {0xDD, '('}, {0xDE, ')'}, {0xDF, '~'}, {0xE1, 'B'}, {0xA8, '?'}, {0xC9, '+'},
    };
    for (const auto& c : cases)
        EXPECT_EQ(flatchar::builtin_map[c.in], c.out) << "byte 0x" << std::hex << int(c.in);
}

TEST(BuiltinMap, IdentityBelowDelAndAsciiAbove) {
    for (int b = 0; b < 0x7F; ++b) EXPECT_EQ(flatchar::builtin_map[static_cast<size_t>(b)], b);
    for (int b = 0x7F; b < 256; ++b) {
        uint8_t out = flatchar::builtin_map[static_cast<size_t>(b)];
        EXPECT_TRUE(out >= 0x20 && out < 0x7F) << "byte " << b << " maps to " << int(out);
    }
}

TEST(ConvertBlock, MapsEveryByteInPlace) {
    uint8_t block[256];
    uint8_t reversed[256];
    for (int i = 0; i < 256; ++i) {
        block[i] = static_cast<uint8_t>(i);
        reversed[i] = static_cast<uint8_t>(255 - i);
    }
    flatchar::convert_block(block, 256, reversed);
    for (int i = 0; i < 256; ++i) EXPECT_EQ(block[i], 255 - i);
}

TEST(UpperName, ChangesOnlyTheLettersAToZ) {
    EXPECT_EQ(flatchar::upper_name("in.txt"), "IN.TXT");
    EXPECT_EQ(flatchar::upper_name("dir/Mixed_9.Txt"), "DIR/MIXED_9.TXT");
    EXPECT_EQ(flatchar::upper_name("caf\xc3\xa9"), "CAF\xc3\xa9");
    EXPECT_EQ(flatchar::upper_name(""), "");
}

}  // namespace
