// The line-end conversion of one block: each carriage return decided by the next byte,
// the worst case, and every vector form held against the plain rule.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "line_end_model.h"
#include "linemend/line_ends.h"

namespace {

using linemend_model::model;

using linemend::block_path;

// The forms of the conversion this processor runs.
std::vector<block_path> available_paths() {
    std::vector<block_path> paths;
    for (block_path path : {block_path::plain, block_path::sse2, block_path::avx512})
        if (linemend::path_available(path)) paths.push_back(path);
    return paths;
}

// Converts `in` cut into blocks at the given lengths, the way the program feeds it, each
// block into storage of exactly twice its length (so that the sanitizer build catches a
// store past that room).
std::string convert_in_blocks(const std::string& in, const std::vector<size_t>& cuts,
                              block_path path = block_path::plain) {
    linemend::line_state state;
    std::string result;
    size_t at = 0;
    for (size_t len : cuts) {
        std::vector<uint8_t> out(2 * len);
        const auto* block = reinterpret_cast<const uint8_t*>(in.data() + at);
        size_t n = linemend::convert_block_by(path, block, len, out.data(), state);
        EXPECT_LE(n, out.size());
        result.append(reinterpret_cast<const char*>(out.data()), n);
        at += len;
    }
    uint8_t last = 0;
    size_t n = linemend::finish(&last, state);
    result.append(reinterpret_cast<const char*>(&last), n);
    return result;
}

TEST(LineEndBlock, OneBlock) {
    struct { std::string in, out; } cases[] = {
        {"A\rB\r", "A\r\nB\r\n"},
        {"A\r\nB", "A\r\nB"},
        {"\n", "\n"},
        {"\r\r", "\r\n\r\n"},
        {"\r", "\r\n"},
        {"\n\r\n\r", "\n\r\n\r\n"},
        {"x\x1a\xff\r", "x\x1a\xff\r\n"},
        {"", ""},
    };
    for (block_path path : available_paths())
        for (const auto& c : cases)
            EXPECT_EQ(convert_in_blocks(c.in, {c.in.size()}, path), c.out) << int(path) << " " << c.in;
}

TEST(LineEndBlock, CarriageReturnEndingABlockIsDecidedByTheNext) {
    struct { std::string in; std::vector<size_t> cuts; std::string out; } cases[] = {
        {"a\r\nb", {2, 2}, "a\r\nb"},
        {"a\rb", {2, 1}, "a\r\nb"},
        {"a\r\r", {2, 1}, "a\r\n\r\n"},
        {"a\r", {2}, "a\r\n"},
        {"\r\n", {1, 1}, "\r\n"},
        {"\r\r\n", {1, 1, 1}, "\r\n\r\n"},
    };
    for (block_path path : available_paths())
        for (const auto& c : cases) EXPECT_EQ(convert_in_blocks(c.in, c.cuts, path), c.out) << int(path) << " " << c.in;
}

// Blocks of carriage returns only double, the first of them with the line feed owed from
// the block before: each fills its room of twice its length exactly.
TEST(LineEndBlock, WorstCaseFillsTheRoomExactly) {
    for (block_path path : available_paths()) {
        std::string crs(2 * linemend::in_block_size + 300, '\r');
        EXPECT_EQ(convert_in_blocks(crs, {linemend::in_block_size, linemend::in_block_size, 100, 200}, path),
                  model(crs)) << int(path);
    }
}

TEST(LineEndBlock, EveryFormAgreesWithTheRuleOnRandomInputAndCuts) {
    const char alphabet[] = {'\r', '\n', 'a', '\r', 'b', 'c', 'd', 'e'};
    for (block_path path : available_paths()) {
        std::mt19937 rng(12345);
        for (int round = 0; round < 400; ++round) {
            // Dense line ends, and (every other round) lines of a few to a few dozen bytes,
            // in blocks of up to 40 or 300 bytes, across the sixteen- and 64-byte steps.
            const bool long_lines = round % 2 == 1;
            std::string in(rng() % (long_lines ? 1200 : 300), '\0');
            for (char& c : in) c = long_lines && rng() % 16 != 0 ? alphabet[4 + rng() % 4] : alphabet[rng() % 4];
            std::vector<size_t> cuts;
            for (size_t left = in.size(); left > 0;) {
                size_t len = 1 + rng() % std::min<size_t>(left, rng() % 3 == 0 ? 300 : 40);
                cuts.push_back(len);
                left -= len;
            }
            EXPECT_EQ(convert_in_blocks(in, cuts, path), model(in)) << "form " << int(path) << " round " << round;
        }
    }
}

}  // namespace
