// The character map: the built-in map's bytes, the block conversion in every vector
// form at every offset, and the upper-case names of the messages.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <vector>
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
        // The block holds every value once, and a byte looked up twice would show, since 255 -
        // (255 - i) gives i back.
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

namespace {

// Every form of the block conversion this processor runs, against the rule byte by
// byte: a byte around 0x7F moved through every position of the eight-, 32- and 64-byte
// steps and the tails after them, through the built-in map and through one that
// changes every byte.
TEST(ConvertBlock, EveryFormGivesTheMapsBytesAtEveryOffset) {
    std::array<uint8_t, 256> shifted{};
    // No byte maps to itself here: i * 7 + 1 equals i modulo 256 only if i * 6 + 1 is a multiple
    // of 256, and that sum is odd.
    for (size_t i = 0; i < 256; ++i) shifted[i] = static_cast<uint8_t>(i * 7 + 1);
    using flatchar::block_path;
    for (block_path path : {block_path::plain, block_path::avx2, block_path::avx512bw, block_path::vbmi}) {
        if (!flatchar::path_available(path)) continue;
        for (const uint8_t* map : {flatchar::builtin_map.data(), static_cast<const uint8_t*>(shifted.data())}) {
            for (size_t size : {size_t{0}, size_t{21}, size_t{150}}) {
                for (size_t at = 0; at < size; ++at) {
                    for (uint8_t special : {uint8_t{0x7E}, uint8_t{0x7F}, uint8_t{0x80}, uint8_t{0xFF}}) {
                        std::vector<uint8_t> block(size);
                        for (size_t i = 0; i < size; ++i) block[i] = static_cast<uint8_t>(i * 37 + 11);
                        block[at] = special;
                        // The copy is taken after the special byte is placed and before the
                        // conversion overwrites the block.
                        std::vector<uint8_t> expected = block;
                        for (auto& b : expected) b = map[b];
                        flatchar::convert_block_by(path, block.data(), block.size(), map);
                        ASSERT_EQ(block, expected) << "form " << int(path) << " size " << size << " at " << at
                                                   << " byte " << int(special);
                    }
                }
            }
        }
    }
}

}  // namespace
