// GIF writer and LZW encoder: header bytes, code streams, sub-blocks, the table
// reset, and failures. Each case writes a real file through the whole pipeline:
// Targa reader, conversion pass over the lattice palette, writer.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "common/file_handles.h"
#include "gif_check.h"
#include "support/run_program.h"
#include "tetrapal/palette/palette_output.h"
#include "tetrapal/palette/partition.h"
#include "tetrapal/palette/selection.h"
#include "tests/tetrapal/support/engine_fixture.h"
#include "tetrapal/run/conversion_pass.h"
#include "tetrapal/run/conversion_run.h"
#include "tetrapal/formats/gif_writer.h"
#include "tetrapal/formats/lzw_encoder.h"
#include "tetrapal/formats/tga_reader.h"
#include "tetrapal/palette/tone_tables.h"
#include "tga_fixture.h"

namespace {

using namespace tetrapal;

using common::file_ptr;

std::string contents(std::FILE* f)
{
    std::fflush(f);
    std::rewind(f);
    std::string s;
    char buf[4096];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) s.append(buf, n);
    return s;
}

// Codes packed least significant bit first at one width, the last byte padded.
std::string pack(const std::vector<int>& codes, int width)
{
    std::string s;
    uint32_t acc = 0;
    int bits = 0;
    for (int c : codes) {
        acc |= static_cast<uint32_t>(c) << bits;
        bits += width;
        while (bits >= 8) {
            s += static_cast<char>(acc & 0xFF);
            acc >>= 8;
            bits -= 8;
        }
    }
    if (bits > 0) s += static_cast<char>(acc & 0xFF);
    return s;
}

// Converts `img` (or the Targa bytes `tga`) over the lattice palette and writes
// a GIF with `bits` bits to `out` or a temporary file. Palette entries beyond
// the lattice get recognisable bytes, so that the 7- and 8-bit tables show them.
struct written {
    std::string gif;
    bool error = false;
    std::vector<uint8_t> palette;  // the palette bytes the writer had
};

written write_gif(const tetrafix::image& img, int16_t bits, std::FILE* out = nullptr,
                  const std::string& tga = "")
{
    reset_engine();
    const file_ptr src(std::tmpfile());
    const std::string bytes = tga.empty() ? tetrafix::tga_bytes(img, true) : tga;
    std::fwrite(bytes.data(), 1, bytes.size(), src.get());
    std::rewind(src.get());
    file_ptr own(out == nullptr ? std::tmpfile() : nullptr);
    std::FILE* const sink = out == nullptr ? own.get() : out;

    testing::internal::CaptureStdout();
    written w;
    EXPECT_EQ(open_reader(src.get()), 0);
    make_output_tone(tones(), 20);
    make_input_tone(tones(), 10, 0, 255);
    EXPECT_EQ(run_palette(64), 6);
    conversion_pass pass;
    EXPECT_EQ(alloc_select_cache(pass.select_cache), 0);
    // A recognisable table: entry i is (i, 255 - i, i ^ 0x55) beyond the lattice.
    auto& palette = engine().palette;
    for (int i = 64; i < 256; ++i) {
        palette[static_cast<std::size_t>(3 * i)] = static_cast<uint8_t>(i);
        palette[static_cast<std::size_t>(3 * i + 1)] = static_cast<uint8_t>(255 - i);
        palette[static_cast<std::size_t>(3 * i + 2)] = static_cast<uint8_t>(i ^ 0x55);
    }
    w.palette.assign(palette.begin(), palette.end());
    EXPECT_EQ(init_conversion(pass, engine().part, tones().input_tone, cfg().fast_select, reader().image_width), 0);
    // The run's loop: reader row, conversion, writer.
    tga_reader& r = reader();
    gif_writer gif;
    if (gif_start(gif, sink, palette, r.image_width, r.image_height, 0, bits) == 0) {
        bool complete = gif_takes_rows(gif);
        for (int y = 0; complete && y < r.image_height; ++y) {
            const uint8_t* row = tga_next_row(r);
            const uint8_t* indices = row == nullptr ? nullptr : convert_row(pass, row, r.image_width);
            if (indices == nullptr) {
                complete = false;
            } else {
                gif_put_row(gif, indices);
            }
        }
        gif_finish(gif, complete);
    }
    (void)testing::internal::GetCapturedStdout();
    w.error = gif.fault;
    if (own) w.gif = contents(own.get());
    reset_engine();
    return w;
}

std::size_t table_bytes(int bits)
{
    return 3u << bits;
}

TEST(GifWriter, HeaderForEachTableSize)
{
    struct Case {
        int16_t bits;
        uint8_t screen_flags, image_flags, code_size;
    } cases[] = {{6, 0xF5, 0x05, 6}, {7, 0xF6, 0x06, 7}, {8, 0xF7, 0x07, 8}};
    const tetrafix::image img = tetrafix::test_image(300, 2, 1);
    for (const Case& c : cases) {
        const written w = write_gif(img, c.bits);
        ASSERT_FALSE(w.error);
        const std::string& g = w.gif;
        const std::size_t t = table_bytes(c.bits);
        ASSERT_GT(g.size(), 13 + t + 11);
        EXPECT_EQ(g.substr(0, 6), "GIF87a");
        EXPECT_EQ(g.substr(6, 7), std::string("\x2C\x01\x02\x00", 4) + char(c.screen_flags) + '\0' + '\0');
        EXPECT_EQ(g.substr(13, t), std::string(w.palette.begin(), w.palette.begin() + static_cast<long>(t)));
        EXPECT_EQ(g.substr(13 + t, 11),
                  std::string("\x2C\0\0\0\0\x2C\x01\x02\x00", 9) + char(c.image_flags) + char(c.code_size));
        EXPECT_EQ(g.substr(g.size() - 2), std::string("\x00\x3B", 2));
    }
}

TEST(GifWriter, OnePixelStream)
{
    struct Case {
        int16_t bits;
        uint8_t level;
        int index;
    } cases[] = {{6, 0, 0}, {6, 255, 63}, {8, 255, 63}, {7, 0, 0}};
    for (const Case& c : cases) {
        const written w = write_gif(tetrafix::flat_image(1, 1, c.level, c.level, c.level), c.bits);
        ASSERT_FALSE(w.error);
        const int clear = 1 << c.bits;
        const std::string codes = pack({clear, c.index, clear + 1}, c.bits + 1);
        const std::string want = char(codes.size()) + codes + std::string("\x00\x3B", 2);
        EXPECT_EQ(w.gif.substr(13 + table_bytes(c.bits) + 11), want) << c.bits;
    }
}

// The data sub-blocks after the image descriptor; false when malformed.
bool sub_blocks(const std::string& gif, int bits, std::vector<std::size_t>& sizes, std::string& data)
{
    std::size_t at = 13 + table_bytes(bits) + 11;
    while (at < gif.size()) {
        const auto n = static_cast<unsigned char>(gif[at]);
        if (n == 0) return at + 2 == gif.size() && gif[at + 1] == '\x3B';
        if (at + 1 + n > gif.size()) return false;
        sizes.push_back(n);
        data.append(gif, at + 1, n);
        at += 1 + n;
    }
    return false;
}

TEST(GifWriter, SubBlocksOf254AndTheEndCode)
{
    // A noisy image: enough codes for many sub-blocks and several table resets.
    for (const int16_t bits : {int16_t{6}, int16_t{8}}) {
        const written w = write_gif(tetrafix::test_image(256, 256, 7), bits);
        ASSERT_FALSE(w.error);
        std::vector<std::size_t> sizes;
        std::string data;
        ASSERT_TRUE(sub_blocks(w.gif, bits, sizes, data));
        ASSERT_GT(sizes.size(), 2u);
        for (std::size_t i = 0; i + 1 < sizes.size(); ++i) ASSERT_EQ(sizes[i], 254u) << i;
        EXPECT_GE(sizes.back(), 1u);
        EXPECT_LE(sizes.back(), 254u);
        // The stream starts with a clear code at the start width.
        const int start = bits + 1;
        const auto first = (static_cast<unsigned char>(data[0]) |
                            static_cast<unsigned char>(data[1]) << 8) & ((1 << start) - 1);
        EXPECT_EQ(first, 1 << bits);
    }
}

TEST(GifWriter, GiflibDecodesWhatThePassProduced)
{
    struct Case {
        int width, height;
        int16_t bits;
        bool flat;
    } cases[] = {{1, 1, 6, true}, {37, 23, 6, false}, {256, 256, 8, false}, {1024, 3, 7, false},
                 {640, 100, 6, true}, {3, 1024, 6, false}};
    for (const Case& c : cases) {
        const tetrafix::image img = c.flat ? tetrafix::flat_image(c.width, c.height, 90, 200, 10)
                                           : tetrafix::test_image(c.width, c.height, 3);
        const written w = write_gif(img, c.bits);
        ASSERT_FALSE(w.error);
        // The rows the pass produces for the same file.
        const testsupport::temp_dir dir;
        const std::string path = (dir.path / "case.tga").string();
        testsupport::write_file(path, tetrafix::tga_bytes(img, true));
        tetrafix::reference ref = tetrafix::convert_in_process(path, {"-n64"});
        ref.bits = c.bits;
        ref.palette = w.palette;
        tetrafix::expect_giflib_matches(w.gif, ref);
    }
}

// An encoder state at start width `start` whose table holds `next` codes and
// whose codes are `width` bits wide, with nothing in its buffers.
std::unique_ptr<lzw_state> encoder_at(int16_t start, int32_t width, int32_t next)
{
    // Nothing reaches a file: the buffers are only looked at.
    static byte_sink nowhere;
    auto s = std::make_unique<lzw_state>();
    lzw_start(*s, start, nowhere);
    s->code_bits = width;
    s->code_limit = width == 12 ? 4096 : (1 << width) - 1;
    s->next_code = next;
    return s;
}

std::string block_bytes(const lzw_state& s)
{
    return std::string(reinterpret_cast<const char*>(s.data_block.data()), s.data_block_used);
}

TEST(LzwEncoder, FullTableWritesTheClearAtTwelveBits)
{
    // A full table at start width 7: the clear goes out at 12 bits, the next
    // code at 7 bits, and the table numbers start again at 66.
    const auto s = encoder_at(7, 12, 4096);
    lzw_put_code(*s, 100);  // the prefix of the string not found, at 12 bits
    lzw_table_reset(*s);
    EXPECT_EQ(s->next_code, 66);
    EXPECT_EQ(s->code_bits, 7);
    EXPECT_EQ(s->code_limit, 127);
    EXPECT_FALSE(s->clear_pending);
    lzw_put_code(*s, 5);
    lzw_put_code(*s, s->eoi_code);
    std::string want = pack({100, 64}, 12);
    want += pack({5, 65}, 7);
    EXPECT_EQ(block_bytes(*s), want);
    for (std::size_t i = 0; i < s->string_table.size(); ++i) ASSERT_EQ(s->string_table[i], 0u);
    EXPECT_EQ(s->logged, 0);
    EXPECT_FALSE(s->old_probe_order);
}

// The encoder's data sub-blocks for the pixels `px` at minimum code size
// `bits`, by the rules of the string table followed one slot at a time: the
// first probe at (pixel x 16) XOR prefix, the second probes stepping back by
// 5003 minus that slot and stopping at a key of 0 or below, a new string taking
// the slot where its search ended.
std::string model_stream(const std::vector<uint8_t>& px, int bits)
{
    std::vector<int32_t> keys(5003, -1);
    std::vector<int> codes(5003, 0);
    const int start = bits + 1;
    const int clear = 1 << bits;
    int width = start;
    int limit = (1 << width) - 1;
    int next = clear + 2;
    bool pending = false;
    uint32_t acc = 0;
    int count = 0;
    std::string data, blocks;
    const auto flush = [&] {
        if (data.empty()) return;
        blocks += static_cast<char>(data.size());
        blocks += data;
        data.clear();
    };
    const auto put_byte = [&](uint32_t b) {
        data += static_cast<char>(b & 0xFF);
        if (data.size() == 254) flush();
    };
    const auto put = [&](int code) {
        acc = (acc & ((1u << count) - 1u)) | static_cast<uint32_t>(code) << count;
        count += width;
        for (; count >= 8; count -= 8, acc >>= 8) put_byte(acc);
        if (next > limit || pending) {
            if (pending) {
                width = start;
                pending = false;
            } else {
                ++width;
            }
            limit = width == 12 ? 4096 : (1 << width) - 1;
        }
        if (code == clear + 1) {
            for (; count > 0; count -= 8, acc >>= 8) put_byte(acc);
        }
    };
    int prefix = px[0];
    put(clear);
    for (std::size_t n = 1; n < px.size(); ++n) {
        const int c = px[n];
        const int32_t key = c * 4096 + prefix;
        int slot = (c << 4) ^ prefix;
        bool found = keys[static_cast<std::size_t>(slot)] == key;
        if (!found && keys[static_cast<std::size_t>(slot)] >= 0) {
            const int step = slot == 0 ? 1 : 5003 - slot;
            for (;;) {
                slot -= step;
                if (slot < 0) slot += 5003;
                if (keys[static_cast<std::size_t>(slot)] == key) {
                    found = true;
                    break;
                }
                if (keys[static_cast<std::size_t>(slot)] <= 0) break;
            }
        }
        if (found) {
            prefix = codes[static_cast<std::size_t>(slot)];
            continue;
        }
        put(prefix);
        prefix = c;
        if (next < 4096) {
            codes[static_cast<std::size_t>(slot)] = next++;
            keys[static_cast<std::size_t>(slot)] = key;
        } else {
            std::fill(keys.begin(), keys.end(), -1);
            next = clear + 2;
            pending = true;
            put(clear);
        }
    }
    put(prefix);
    put(clear + 1);
    flush();
    return blocks;
}

TEST(LzwEncoder, FollowsTheStringTableSlotBySlot)
{
    // Pixels on the lattice colours convert without error to their own
    // indices, so the encoder gets exactly the chosen index sequence. Runs of
    // index 0 make the string of key 0 (prefix 0, pixel 0); index 16 followed
    // by 1 is a string whose first probe is slot 0 too. Which of them comes
    // first after a reset decides where key 0 lands and which later searches
    // stop at it. Long noisy stretches fill the table many times over.
    partition part;
    ASSERT_EQ(build_partition(part), 0);
    const std::array<color, palette_size> lattice = part.vertex_table;
    struct Case {
        uint32_t seed;
        int zeros;  // in 16ths: the share of tokens that are runs of index 0
    } cases[] = {{1, 4}, {2, 8}, {3, 1}, {4, 0}, {5, 12}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "seed " << c.seed);
        const int w = 200;
        const int h = 160;
        std::vector<uint8_t> px;
        uint32_t state = c.seed;
        const auto rnd = [&](uint32_t n) {
            state = state * 1103515245u + 12345u;
            return (state >> 8) % n;
        };
        while (px.size() < static_cast<std::size_t>(w * h)) {
            const uint32_t t = rnd(16);
            if (t < static_cast<uint32_t>(c.zeros)) {
                for (uint32_t k = rnd(5) + 2; k > 0; --k) px.push_back(0);
            } else if (t < static_cast<uint32_t>(c.zeros) + 2) {
                px.push_back(16);
                px.push_back(1);
            } else {
                // Mostly a few indices, so that strings grow long too.
                px.push_back(static_cast<uint8_t>(rnd(4) == 0 ? rnd(64) : rnd(6)));
            }
        }
        px.resize(static_cast<std::size_t>(w * h));
        tetrafix::image img;
        img.width = w;
        img.height = h;
        img.rgb.resize(static_cast<std::size_t>(w * h * 3));
        for (int y = 0; y < h; ++y) {
            // Odd rows are scanned right to left but encoded left to right.
            for (int x = 0; x < w; ++x) {
                const color& v = lattice[px[static_cast<std::size_t>(y * w + x)]];
                img.set(x, y, static_cast<uint8_t>(v.c[ch_red] / 16),
                        static_cast<uint8_t>(v.c[ch_green] / 16), static_cast<uint8_t>(v.c[ch_blue] / 16));
            }
        }
        for (const int16_t bits : {int16_t{6}, int16_t{8}}) {
            const written out = write_gif(img, bits);
            ASSERT_FALSE(out.error);
            const std::size_t data_at = 13 + table_bytes(bits) + 11;
            ASSERT_GT(out.gif.size(), data_at + 2);
            const std::string got = out.gif.substr(data_at, out.gif.size() - data_at - 2);
            ASSERT_EQ(got, model_stream(px, bits)) << "bits " << bits;
        }
    }
}

TEST(LzwEncoder, CodeWidthGrowsPastTheLimit)
{
    struct Case {
        int32_t width, next;   // before the code
        int32_t code;
        int32_t want_width, want_limit;
    } cases[] = {
        {9, 511, 300, 9, 511},     // 511 still fits 9 bits
        {9, 512, 300, 10, 1023},   // one more string than 9 bits can name
        {11, 2048, 1, 12, 4096},
        {12, 4096, 1, 12, 4096},   // never wider than 12
    };
    for (const Case& c : cases) {
        const auto s = encoder_at(9, c.width, c.next);
        lzw_put_code(*s, c.code);
        EXPECT_EQ(s->code_bits, c.want_width) << c.width << " " << c.next;
        EXPECT_EQ(s->code_limit, c.want_limit) << c.width << " " << c.next;
        // The code itself went out at the width before the update.
        EXPECT_EQ(s->bit_count + 8 * static_cast<int32_t>(s->data_block_used), c.width);
        std::string bytes = block_bytes(*s);
        if (s->bit_count > 0) bytes += static_cast<char>(s->bit_buffer & 0xFF);
        EXPECT_EQ(bytes, pack({c.code}, c.width));
    }
}

TEST(GifWriter, ShortWriteSetsTheError)
{
    const file_ptr full(std::fopen("/dev/full", "wb"));
    if (!full) GTEST_SKIP() << "/dev/full is not available";
    std::setvbuf(full.get(), nullptr, _IONBF, 0);
    const written w = write_gif(tetrafix::test_image(20, 20, 1), 6, full.get());
    EXPECT_TRUE(w.error);
}

TEST(GifWriter, UnreadableRowStopsTheEncoderButEndsTheFile)
{
    // Rows of 640 pixels, 34 to a block, cut short so that a later block cannot
    // be read: in a small picture encoded row by row, and in larger ones whose
    // encoder runs beside the conversion, cut before and after it has started,
    // and cut in the last block.
    struct Case {
        int height;
        int rows_kept;
    } cases[] = {{100, 50}, {200, 50}, {200, 150}, {300, 299}};
    for (const Case& c : cases) {
        const tetrafix::image img = tetrafix::test_image(640, c.height, 2);
        std::string tga = tetrafix::tga_bytes(img, true);
        tga.resize(18 + static_cast<std::size_t>(c.rows_kept) * 1920);
        const written w = write_gif(img, 6, nullptr, tga);
        EXPECT_TRUE(w.error) << c.height << " " << c.rows_kept;
        ASSERT_GE(w.gif.size(), 2u);
        EXPECT_EQ(w.gif.substr(w.gif.size() - 2), std::string("\x00\x3B", 2)) << c.height << " " << c.rows_kept;
    }
}

}  // namespace
