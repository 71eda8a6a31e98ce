#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "gif_fixture.h"
#include "pictorn/byte_source.h"
#include "pictorn/lzw.h"

namespace {

using pictorn::fault;
using fault_list = std::vector<fault>;

struct decoded {
    std::vector<int> pixels;
    fault_list faults;                 // in the order reported
    std::vector<std::size_t> fault_at; // the pixels handed over before each
};

void take_pixels(void* target, const uint8_t* pixels, uint32_t count) {
    auto* d = static_cast<decoded*>(target);
    d->pixels.insert(d->pixels.end(), pixels, pixels + count);
}

void take_fault(void* target, fault why) {
    auto* d = static_cast<decoded*>(target);
    d->faults.push_back(why);
    d->fault_at.push_back(d->pixels.size());
}

// Runs the decoder over `data` (code size byte onward), from a file as the program reads
// it, into a sink that keeps every pixel and fault.
decoded decode(const std::string& data) {
    pictorn::byte_source in(std::tmpfile());
    std::fwrite(data.data(), 1, data.size(), in.file.get());
    std::rewind(in.file.get());
    decoded d;
    EXPECT_TRUE(pictorn::decompress(in, pictorn::pixel_sink{&d, take_pixels, take_fault}));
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

// A short last sub-block, used as it stands: its bytes that did not arrive are those
// that the blocks before it left at the same places: a 10-byte block where it reaches,
// the 255-byte block beyond, whichever came last. Code size byte 7 makes each byte one
// code: below 128 a colour, 128 the clear code, so the pixels are the data bytes without
// the clear codes.
struct short_block_case {
    std::string data;
    std::vector<int> pixels;
};
short_block_case short_block_after(bool full_block_last) {
    std::string full(255, '\0'), mid(10, '\0'), last(4, '\0');
    for (std::size_t i = 0; i < full.size(); ++i) full[i] = static_cast<char>(i % 100 == 0 ? 128 : (i * 7) % 128);
    for (std::size_t i = 0; i < mid.size(); ++i) mid[i] = static_cast<char>(100 + i);
    for (std::size_t i = 0; i < last.size(); ++i) last[i] = static_cast<char>(50 + i);
    const std::string blocks = full_block_last ? "\x0A" + mid + "\xFF" + full : "\xFF" + full + "\x0A" + mid;
    const std::string data = "\x07" + blocks + "\x14" + last;
    const std::string missing = full_block_last ? full.substr(4, 16) : mid.substr(4) + full.substr(10, 10);
    const std::string seen = (full_block_last ? mid + full : full + mid) + last + missing;
    std::vector<int> pixels;
    for (char c : seen)
        if (static_cast<uint8_t>(c) != 128) pixels.push_back(static_cast<uint8_t>(c));
    return {data, pixels};
}

TEST(LzwDecoder, CodeStreams) {
    const short_block_case after_short = short_block_after(false), after_full = short_block_after(true);
    struct Case {
        const char* name;
        std::string data;
        std::vector<int> pixels;
        fault_list faults;
    } cases[] = {
        {"code equal to nextcode", bytes({0x02, 0x02, 0x8C, 0x0B, 0x00}), {1, 1, 1}, {}},
        {"width grows after the entry reaching 8", bytes({0x02, 0x03, 0x44, 0x8C, 0x05, 0x00}),
         {0, 1, 0, 1, 0, 1, 0}, {}},
        {"repeated clear codes act as one", stream(2, {{4, 3}, {4, 3}, {4, 3}, {1, 3}, {6, 3}, {5, 3}}),
         {1, 1, 1}, {}},
        {"zero-length sub-block first", bytes({0x02, 0x00}), {}, {}},
        {"end of file after the code size byte", bytes({0x02}), {}, {}},
        {"first code after clear is the next free code", stream(2, {{4, 3}, {6, 3}, {5, 3}}), {0}, {}},
        {"first code after clear beyond the table", stream(2, {{4, 3}, {7, 3}, {5, 3}}), {0}, {}},
        {"no clear code: first entry from code 0", stream(2, {{1, 3}, {6, 3}, {5, 4}}), {1, 0, 1}, {}},
        {"data end without an end code", bytes({0x02, 0x01, 0x4C, 0x00}), {1}, {}},
        {"file ends inside the data", bytes({0x02, 0x01, 0x4C}), {1}, {}},
        {"sub-block longer than the file", bytes({0x02, 0x05, 0x8C, 0x0B}), {1, 1, 1}, {fault::short_sub_block}},
        {"codes span sub-blocks", bytes({0x02, 0x01, 0x8C, 0x01, 0x0B, 0x00}), {1, 1, 1}, {}},
        {"short last block after a full and a shorter block", after_short.data, after_short.pixels,
         {fault::short_sub_block}},
        {"short last block after a shorter and a full block", after_full.data, after_full.pixels,
         {fault::short_sub_block}},
        {"code size byte 8", fixture::literal_image_data(8, {1, 200, 255}), {1, 200, 255}, {}},
        {"code size byte 9", fixture::literal_image_data(9, {1, 2, 3}), {1, 2, 3}, {fault::unusual_code_size}},
        {"code size byte 10", fixture::literal_image_data(10, {4, 5}), {4, 5}, {fault::unusual_code_size}},
        {"code size byte 11", fixture::literal_image_data(11, {6, 7, 8}), {6, 7, 8}, {fault::unusual_code_size}},
        {"code size byte 12 ends decoding", fixture::literal_image_data(12, {1, 2}), {}, {fault::code_size_too_wide}},
        {"code size byte 255 ends decoding", bytes({0xFF, 0x02, 0x8C, 0x0B, 0x00}), {}, {fault::code_size_too_wide}},
        // Clear 2, end 3: the table starts full, so the code after the first makes no
        // entry and widens the codes to 3 bits.
        {"code size byte 1", stream(1, {{2, 2}, {1, 2}, {0, 2}, {3, 3}}), {1, 0}, {fault::unusual_code_size}},
        {"missing code size byte", "", {}, {fault::missing_size_byte, fault::no_code_width}},
    };
    for (const auto& c : cases) {
        decoded d = decode(c.data);
        EXPECT_EQ(d.pixels, c.pixels) << c.name;
        EXPECT_EQ(d.faults, c.faults) << c.name;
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
    decoded d = decode(stream(2, codes));
    EXPECT_EQ(d.pixels, expected);
    EXPECT_EQ(d.faults, fault_list{});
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
    auto pixels = decode(stream(2, codes)).pixels;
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
    fault_list faults;               // reported, in order ...
    std::vector<std::size_t> fault_at;  // ... each after this many pixels
    std::vector<int> pixels;

    // The table starts zeroed, and a clear code leaves its old entries in place.
    explicit plain_decoder(int size_byte)
        : prefix(4096), lastchar(4096), clearcode(1 << size_byte), initial_size(size_byte + 1), codesize(size_byte + 1),
          nextcode(clearcode + 2), maxcode(2 * clearcode) {
        if (initial_size < 3 || initial_size > 9) report(fault::unusual_code_size);
    }

    void report(fault why) {
        faults.push_back(why);
        fault_at.push_back(pixels.size());
    }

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
            report(fault::code_beyond_table);
        }
        while (code > clearcode - 1 && static_cast<int>(stack.size()) < 4096) {
            stack.push_back(lastchar[static_cast<std::size_t>(code)]);
            code = prefix[static_cast<std::size_t>(code)];
        }
        if (stack.size() >= 4096) {
            report(fault::chain_too_long);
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

// A code stream written and taken by the model at once: each code is packed at the
// width with which the model reads it.
struct code_script {
    plain_decoder model;
    std::vector<std::pair<int, int>> codes;
    int size_byte;

    explicit code_script(int size) : model(size), size_byte(size) {}
    void put(int c) {
        if (model.ended) return;
        codes.push_back({c, model.codesize});
        model.take(c);
    }
    void put_literals(std::initializer_list<int> list) {
        for (int c : list) put(c);
    }
    // The data as the decoder reads them: code size byte, sub-blocks, terminator, with
    // the end code unless the model stopped decoding on its own.
    std::string data() const {
        auto all = codes;
        if (!model.ended) all.push_back({model.clearcode + 1, model.codesize});
        return stream(size_byte, all);
    }
};

// Runs a script through the decoder and holds it to the model: the same pixels, and the
// same faults after the same pixels.
void expect_model(const code_script& script, const char* name) {
    decoded d = decode(script.data());
    ASSERT_EQ(d.pixels.size(), script.model.pixels.size()) << name;
    EXPECT_TRUE(d.pixels == script.model.pixels) << name;
    EXPECT_EQ(d.faults, script.model.faults) << name;
    EXPECT_EQ(d.fault_at, script.model.fault_at) << name;
}

// Streams that reach the decoder's every way of producing a string: single pixels, short
// and long table strings, the code about to be defined, strings older than the decoder's
// recent output, codes beyond the table and the walks after them, clear codes between.
TEST(LzwDecoder, StreamsDecodeAsThePlainRulesSay) {
    std::mt19937 random(4096);
    auto below = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
    // A code the model has defined: a colour or a table code.
    auto defined = [&](const code_script& s) {
        const plain_decoder& m = s.model;
        const int tables = m.nextcode - m.clearcode - 2;
        if (tables <= 0 || below(3) == 0) return below(m.clearcode);
        return m.clearcode + 2 + below(tables);
    };
    // Strings that grow one colour at a time (each code the one about to be defined),
    // then codes chosen among those defined, until the table is full.
    auto fill_with_long_strings = [&](code_script& s, int run) {
        while (s.model.nextcode < 4096 && !s.model.ended)
            s.put(below(run) == 0 ? defined(s) : s.model.nextcode);
    };
    struct Case {
        const char* name;
        int size_byte;
        std::function<void(code_script&)> write;
    } cases[] = {
        {"begins without a clear code", 8, [&](code_script& s) {
             s.put_literals({7, 7, 200});
             for (int i = 0; i < 300; ++i) s.put(below(4) == 0 ? s.model.nextcode : defined(s));
         }},
        {"strings of every length up to 600", 4, [&](code_script& s) {
             s.put(s.model.clearcode);
             s.put(3);
             for (int i = 0; i < 600; ++i) s.put(s.model.nextcode);
             for (int i = 0; i < 2000; ++i) s.put(defined(s));
         }},
        {"full table without clear codes, strings older than the recent output", 8, [&](code_script& s) {
             s.put(s.model.clearcode);
             fill_with_long_strings(s, 12);
             for (int i = 0; i < 3000; ++i) s.put(defined(s));
         }},
        {"code beyond the table, then a clear code", 4, [&](code_script& s) {
             s.put(s.model.clearcode);
             for (int i = 0; i < 40; ++i) s.put(below(3) == 0 ? s.model.nextcode : defined(s));
             s.put(s.model.nextcode + 3);
             for (int i = 0; i < 40; ++i) s.put(defined(s));
             s.put(s.model.clearcode);
             fill_with_long_strings(s, 5);
             for (int i = 0; i < 500; ++i) s.put(defined(s));
         }},
        // Clear, 0, then 7 beyond the table, then 6, which sets entry 7 to point at itself.
        {"chain longer than the stack", 2, [&](code_script& s) {
             for (int c : {4, 0, 7, 6, 7, 1}) s.put(c);
         }},
        {"clear codes between long strings", 3, [&](code_script& s) {
             for (int round = 0; round < 6; ++round) {
                 s.put(s.model.clearcode);
                 s.put(below(8));
                 for (int i = 0; i < 30 + round * 40; ++i) s.put(below(2) == 0 ? s.model.nextcode : defined(s));
             }
         }},
        // Each clear code and its one pixel make no table entry; the output still moves
        // on past every bound of the decoder's recent output.
        {"a clear code before every pixel, more pixels than the recent output holds", 2, [&](code_script& s) {
             for (int i = 0; i < 450000; ++i) {
                 s.put(s.model.clearcode);
                 s.put(below(4));
             }
         }},
        {"code width 2", 1, [&](code_script& s) {
             s.put(s.model.clearcode);
             for (int i = 0; i < 400; ++i) s.put(below(5) == 0 ? s.model.clearcode : defined(s));
         }},
        {"code width 12, colours above 255", 11, [&](code_script& s) {
             s.put(s.model.clearcode);
             for (int i = 0; i < 1500; ++i) s.put(below(3) == 0 ? s.model.nextcode : defined(s));
         }},
    };
    for (const auto& c : cases) {
        code_script script(c.size_byte);
        c.write(script);
        expect_model(script, c.name);
    }
}

TEST(LzwDecoder, RandomStreamsDecodeAsTheTableSays) {
    std::mt19937 random(12345);
    auto below = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
    for (int round = 0; round < 300; ++round) {
        const int size_bytes[] = {1, 2, 2, 3, 4, 5, 7, 8, 8};
        code_script script(size_bytes[below(9)]);
        const plain_decoder& model = script.model;
        if (below(3) != 0) script.put(model.clearcode);
        const int damage = below(4);  // 0: no codes beyond the table
        const int count = 50 + below(1500);
        for (int i = 0; i < count && !model.ended && model.pixels.size() < 50000; ++i) {
            const int roll = below(100);
            const int top = 1 << model.codesize;
            if (roll < 2) {
                script.put(model.clearcode);
            } else if (roll < 4 && damage != 0 && model.nextcode + 1 < top) {
                script.put(model.nextcode + 1 + below(top - model.nextcode - 1));
            } else if (roll < 14 && model.nextcode < top) {
                script.put(model.nextcode);
            } else if (roll < 50 || model.nextcode <= model.clearcode + 2) {
                script.put(below(model.clearcode));
            } else {
                script.put(model.clearcode + 2 + below(model.nextcode - model.clearcode - 2));
            }
        }
        decoded d = decode(script.data());
        ASSERT_EQ(d.pixels, model.pixels) << "round " << round;
        ASSERT_EQ(d.faults, model.faults) << "round " << round;
        ASSERT_EQ(d.fault_at, model.fault_at) << "round " << round;
    }
}

}  // namespace
