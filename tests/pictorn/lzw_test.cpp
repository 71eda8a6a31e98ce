#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <random>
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

// Every pixel the decoder hands out for an image of width x height: the rows written to
// the file, then the row still being filled.
std::vector<int> decode_all(const std::string& data, uint16_t width, uint16_t height) {
    pictorn::infile.reset(std::tmpfile());
    std::fwrite(data.data(), 1, data.size(), pictorn::infile.get());
    std::rewind(pictorn::infile.get());
    pictorn::cbits = 8;
    fixture::set_up_writer(width, height, 8, false);
    testing::internal::CaptureStdout();
    pictorn::decompress();
    (void)testing::internal::GetCapturedStdout();
    const std::string file = fixture::output_bytes();
    std::vector<int> pixels;
    const uint32_t done = std::min<uint32_t>(pictorn::cur_y, height);
    for (uint32_t r = 0; r < done; ++r) {
        const std::size_t at = pictorn::firstline - r * std::size_t{width};
        for (std::size_t x = 0; x < width; ++x) pixels.push_back(static_cast<uint8_t>(file[at + x]));
    }
    pixels.insert(pixels.end(), pictorn::image.begin(), pictorn::image.begin() + pictorn::cur_x);
    pictorn::infile.reset();
    pictorn::outfile.reset();
    return pixels;
}

// Codes that each define the code after them fill the table with ever longer strings
// (7.4 million pixels); codes that follow reach back to the oldest strings, far behind
// the newest, and to the newest.
TEST(LzwDecoder, StringsFarBackAndNearAreTheSame) {
    // clear, 1, 2 make entry 6 = 1 2; code 6 makes 7 = 2 1; from then on each code is the
    // next free one: 8 = 1 2 1, 9 = 1 2 1 1, and so on, one 1 longer each time.
    std::vector<std::pair<int, int>> codes = {{4, 3}, {1, 3}, {2, 3}, {6, 3}};
    int width = 4, nextcode = 8;
    std::vector<int> expected = {1, 2, 1, 2};
    auto entry = [](int k) {
        if (k == 6) return std::vector<int>{1, 2};
        if (k == 7) return std::vector<int>{2, 1};
        std::vector<int> e = {1, 2};
        e.insert(e.end(), static_cast<std::size_t>(k - 7), 1);
        return e;
    };
    while (nextcode < 4096) {
        codes.push_back({nextcode, width});
        auto e = entry(nextcode);
        expected.insert(expected.end(), e.begin(), e.end());
        ++nextcode;
        if (nextcode >= (1 << width) && width < 12) ++width;
    }
    for (int k : {6, 7, 4095, 8, 3000, 2, 7}) {
        codes.push_back({k, 12});
        auto e = k < 4 ? std::vector<int>{k} : entry(k);
        expected.insert(expected.end(), e.begin(), e.end());
    }
    codes.push_back({5, 12});
    const uint16_t w = 4096;
    const auto h = static_cast<uint16_t>(expected.size() / w + 1);
    auto pixels = decode_all(stream(2, codes), w, h);
    ASSERT_EQ(pixels.size(), expected.size());
    EXPECT_TRUE(pixels == expected);
    EXPECT_TRUE(std::equal(pixels.end() - 40, pixels.end(), expected.end() - 40));
}

// The decoding rules in their plainest form, every string walked through the table; run
// side by side with a generator of random code streams, valid and damaged.
struct plain_decoder {
    std::vector<uint16_t> prefix;
    std::vector<uint8_t> lastchar;
    int clearcode, initial_size, codesize, nextcode, maxcode;
    int oldcode = 0, finchar = 0;
    bool after_clear = false, ended = false;
    int errors = 0;
    std::vector<int> pixels;

    plain_decoder(int size_byte)
        : prefix(pictorn::prefix.begin(), pictorn::prefix.end()),
          lastchar(pictorn::lastchar.begin(), pictorn::lastchar.end()),
          clearcode(1 << size_byte), initial_size(size_byte + 1), codesize(size_byte + 1),
          nextcode(clearcode + 2), maxcode(2 * clearcode) {}

    void take(int c) {
        if (c == clearcode) {
            codesize = initial_size;
            nextcode = clearcode + 2;
            maxcode = 1 << codesize;
            after_clear = true;
            return;
        }
        if (after_clear) {
            after_clear = false;
            if (c >= nextcode) c = 0;
            oldcode = finchar = c;
            pixels.push_back(c & 0xFF);
            return;
        }
        std::vector<int> stack;
        int code = c;
        if (code == nextcode) {
            stack.push_back(finchar & 0xFF);
            code = oldcode;
        } else if (code > nextcode) {
            ++errors;
        }
        while (code > clearcode - 1 && static_cast<int>(stack.size()) < 4096) {
            stack.push_back(lastchar[static_cast<std::size_t>(code)]);
            code = prefix[static_cast<std::size_t>(code)];
        }
        if (stack.size() >= 4096) {
            ++errors;
            ended = true;
            return;
        }
        finchar = code;
        stack.push_back(code & 0xFF);
        pixels.insert(pixels.end(), stack.rbegin(), stack.rend());
        if (nextcode < maxcode) {
            prefix[static_cast<std::size_t>(nextcode)] = static_cast<uint16_t>(oldcode);
            lastchar[static_cast<std::size_t>(nextcode)] = static_cast<uint8_t>(finchar);
            oldcode = c;
        }
        if (nextcode < 4096) ++nextcode;
        if (nextcode >= maxcode && codesize < 12) {
            ++codesize;
            maxcode *= 2;
        }
    }
};

TEST(LzwDecoder, RandomStreamsDecodeAsTheTableSays) {
    std::mt19937 random(12345);
    auto below = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
    for (int round = 0; round < 300; ++round) {
        const int size_bytes[] = {1, 2, 2, 3, 4, 5, 7, 8, 8};
        const int size_byte = size_bytes[below(9)];
        plain_decoder model(size_byte);
        std::vector<std::pair<int, int>> codes;
        auto emit = [&](int c) {
            codes.push_back({c, model.codesize});
            model.take(c);
        };
        if (below(3) != 0) emit(model.clearcode);
        const int damage = below(4);  // 0: no codes beyond the table
        const int count = 50 + below(1500);
        for (int i = 0; i < count && !model.ended && model.pixels.size() < 50000; ++i) {
            const int roll = below(100);
            const int top = 1 << model.codesize;
            if (roll < 2) {
                emit(model.clearcode);
            } else if (roll < 4 && damage != 0 && model.nextcode + 1 < top) {
                emit(model.nextcode + 1 + below(top - model.nextcode - 1));
            } else if (roll < 14 && model.nextcode < top) {
                emit(model.nextcode);
            } else if (roll < 50 || model.nextcode <= model.clearcode + 2) {
                emit(below(model.clearcode));
            } else {
                emit(model.clearcode + 2 + below(model.nextcode - model.clearcode - 2));
            }
        }
        if (!model.ended) codes.push_back({model.clearcode + 1, model.codesize});
        decoded d = decode(stream(size_byte, codes), 8);
        const auto errors = static_cast<int>(std::count(d.messages.begin(), d.messages.end(), '\n'));
        ASSERT_EQ(d.pixels, model.pixels) << "round " << round;
        ASSERT_EQ(errors, model.errors + (size_byte + 1 < 3 ? 1 : 0)) << "round " << round;
    }
}

}  // namespace
