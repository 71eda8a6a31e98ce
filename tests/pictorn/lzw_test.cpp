#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "gif_fixture.h"
#include "pictorn/lzw.h"
#include "pictorn/pictorn.h"
#include "writer_setup.h"

namespace {

struct decoded {
    std::vector<int> pixels;
    std::string messages;
};

// Runs the decoder over `data` (code size byte onward) with the writer set up for one
// 65535-pixel row at depth 8, so that every pixel handed out stays in the row buffer.
decoded decode(const std::string& data, uint16_t gif_bits) {
    pictorn::infile.reset(std::tmpfile());
    std::fwrite(data.data(), 1, data.size(), pictorn::infile.get());
    std::rewind(pictorn::infile.get());
    pictorn::cbits = gif_bits;
    fixture::set_up_writer(65535, 1, 8, false);
    testing::internal::CaptureStdout();
    pictorn::decompress();
    decoded d;
    d.messages = testing::internal::GetCapturedStdout();
    d.pixels.assign(pictorn::image.begin(), pictorn::image.begin() + pictorn::cur_x);
    pictorn::infile.reset();
    pictorn::outfile.reset();
    return d;
}

std::string bytes(std::initializer_list<int> list) {
    std::string s;
    for (int b : list) s += static_cast<char>(b);
    return s;
}

// Code size byte, codes packed with their widths, one sub-block, terminator.
std::string stream(int size_byte, const std::vector<std::pair<int, int>>& codes) {
    std::string s(1, static_cast<char>(size_byte));
    s.append(fixture::sub_blocks(fixture::pack_codes(codes)));
    return s;
}

TEST(LzwDecoder, CodeStreams) {
    const std::string error = "error\n";
    struct Case {
        const char* name;
        std::string data;
        uint16_t gif_bits;
        std::vector<int> pixels;
        std::string messages;
    } cases[] = {
        {"code equal to nextcode", bytes({0x02, 0x02, 0x8C, 0x0B, 0x00}), 2, {1, 1, 1}, ""},
        {"table codes below a 256-colour table's size", bytes({0x02, 0x03, 0x44, 0x8C, 0x05, 0x00}), 8,
         {0, 1, 0, 1, 0, 1, 0}, ""},
        {"width grows after the entry reaching 8", bytes({0x02, 0x03, 0x44, 0x8C, 0x05, 0x00}), 2,
         {0, 1, 0, 1, 0, 1, 0}, ""},
        {"repeated clear codes act as one", stream(2, {{4, 3}, {4, 3}, {4, 3}, {1, 3}, {6, 3}, {5, 3}}), 2,
         {1, 1, 1}, ""},
        {"zero-length sub-block first", bytes({0x02, 0x00}), 2, {}, ""},
        {"end of file after the code size byte", bytes({0x02}), 2, {}, ""},
        {"first code after clear is the next free code", stream(2, {{4, 3}, {6, 3}, {5, 3}}), 2, {0}, ""},
        {"first code after clear beyond the table", stream(2, {{4, 3}, {7, 3}, {5, 3}}), 2, {0}, ""},
        {"no clear code: first entry from code 0", stream(2, {{1, 3}, {6, 3}, {5, 4}}), 2, {1, 0, 1}, ""},
        {"data end without an end code", bytes({0x02, 0x01, 0x4C, 0x00}), 2, {1}, ""},
        {"file ends inside the data", bytes({0x02, 0x01, 0x4C}), 2, {1}, ""},
        {"sub-block longer than the file", bytes({0x02, 0x05, 0x8C, 0x0B}), 2, {1, 1, 1}, error},
        {"codes span sub-blocks", bytes({0x02, 0x01, 0x8C, 0x01, 0x0B, 0x00}), 2, {1, 1, 1}, ""},
        {"code size byte 8", fixture::literal_image_data(8, {1, 200, 255}), 8, {1, 200, 255}, ""},
        {"code size byte 9", fixture::literal_image_data(9, {1, 2, 3}), 8, {1, 2, 3}, error},
        {"code size byte 10", fixture::literal_image_data(10, {4, 5}), 8, {4, 5}, error},
        {"code size byte 11", fixture::literal_image_data(11, {6, 7, 8}), 8, {6, 7, 8}, error},
        {"code size byte 12 ends decoding", fixture::literal_image_data(12, {1, 2}), 8, {}, error},
        {"code size byte 255 ends decoding", bytes({0xFF, 0x02, 0x8C, 0x0B, 0x00}), 8, {}, error},
        // Clear 2, end 3: the table starts full, so the code after the first makes no
        // entry and widens the codes to 3 bits.
        {"code size byte 1", stream(1, {{2, 2}, {1, 2}, {0, 2}, {3, 3}}), 1, {1, 0}, error},
        {"missing code size byte", "", 2, {}, error + error},
    };
    for (const auto& c : cases) {
        decoded d = decode(c.data, c.gif_bits);
        EXPECT_EQ(d.pixels, c.pixels) << c.name;
        EXPECT_EQ(d.messages, c.messages) << c.name;
    }
}

// Literal codes fill the table (entries 6 to 4095 at code size byte 2); the stream then
// goes on at 12 bits without a clear code, with literals and two table codes, whose
// strings are the pairs of literals that made them.
TEST(LzwDecoder, FullTableKeepsTwelveBitCodesAndMakesNoEntries) {
    std::vector<int> literals;
    for (int i = 0; i < 4091; ++i) literals.push_back((i * 5 + i / 7) % 4);
    std::vector<std::pair<int, int>> codes = {{4, 3}};
    std::vector<int> expected;
    int width = 3, nextcode = 6;
    for (std::size_t i = 0; i < literals.size(); ++i) {
        codes.push_back({literals[i], width});
        expected.push_back(literals[i]);
        if (i > 0 && nextcode < 4096) ++nextcode;
        if (nextcode >= (1 << width) && width < 12) ++width;
    }
    ASSERT_EQ(nextcode, 4096);
    ASSERT_EQ(width, 12);
    for (int lit : {3, 0, 2}) {
        codes.push_back({lit, 12});
        expected.push_back(lit);
    }
    for (int k : {4095, 4000}) {
        codes.push_back({k, 12});
        expected.push_back(literals[static_cast<std::size_t>(k - 6)]);
        expected.push_back(literals[static_cast<std::size_t>(k - 5)]);
    }
    codes.push_back({5, 12});
    decoded d = decode(stream(2, codes), 2);
    EXPECT_EQ(d.pixels, expected);
    EXPECT_EQ(d.messages, "");
}

}  // namespace
