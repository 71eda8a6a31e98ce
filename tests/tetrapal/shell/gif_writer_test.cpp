// GIF writer and LZW encoder: header bytes, code streams, sub-blocks, the table
// reset, and failures. Each case writes a real file through the whole pipeline:
// Targa reader, conversion pass over the lattice palette, writer.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "gif_check.h"
#include "support/run_program.h"
#include "tetrapal/palette/palette_output.h"
#include "tetrapal/palette/selection.h"
#include "tetrapal/shell/conversion_pass.h"
#include "tetrapal/shell/conversion_run.h"
#include "tetrapal/shell/gif_writer.h"
#include "tetrapal/shell/lzw_encoder.h"
#include "tetrapal/shell/tga_reader.h"
#include "tetrapal/shell/tone_tables.h"
#include "tga_fixture.h"

namespace {

using namespace tetrapal;

struct closer {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using file_ptr = std::unique_ptr<std::FILE, closer>;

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
    reset_settings();
    const file_ptr src(std::tmpfile());
    const std::string bytes = tga.empty() ? tetrafix::tga_bytes(img, true) : tga;
    std::fwrite(bytes.data(), 1, bytes.size(), src.get());
    std::rewind(src.get());
    file_ptr own(out == nullptr ? std::tmpfile() : nullptr);
    gif_file = out == nullptr ? own.get() : out;

    testing::internal::CaptureStdout();
    written w;
    EXPECT_EQ(tga_open(src.get()), 0);
    make_output_tone(20);
    make_input_tone(10);
    EXPECT_EQ(make_palette(64), 6);
    EXPECT_EQ(alloc_select_cache(), 0);
    // A recognisable table: entry i is (i, 255 - i, i ^ 0x55) beyond the lattice.
    for (int i = 64; i < 256; ++i) {
        palette[static_cast<std::size_t>(3 * i)] = static_cast<uint8_t>(i);
        palette[static_cast<std::size_t>(3 * i + 1)] = static_cast<uint8_t>(255 - i);
        palette[static_cast<std::size_t>(3 * i + 2)] = static_cast<uint8_t>(i ^ 0x55);
    }
    w.palette.assign(palette.begin(), palette.end());
    init_conversion();
    conv_error = false;
    gif_write(image_width, image_height, 0, bits);
    palette.fill(0);
    (void)testing::internal::GetCapturedStdout();
    w.error = conv_error;
    if (own) w.gif = contents(own.get());
    gif_file = nullptr;
    tga_file = nullptr;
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

TEST(LzwEncoder, FullTableWritesTheClearAtTwelveBits)
{
    // The state of a full table at start width 7: the clear goes out at 12 bits,
    // the next code at 7 bits, and the table numbers start again at 66.
    start_bits = 7;
    clear_code = 64;
    eoi_code = 65;
    code_bits = 12;
    code_limit = 4096;
    next_code = 4096;
    clear_pending = false;
    bit_buffer = 0;
    bit_count = 0;
    data_block_used = 0;
    lzw_put_code(100);  // the prefix of the string not found, at 12 bits
    lzw_table_reset();
    EXPECT_EQ(next_code, 66);
    EXPECT_EQ(code_bits, 7);
    EXPECT_EQ(code_limit, 127);
    EXPECT_FALSE(clear_pending);
    lzw_put_code(5);
    lzw_put_code(eoi_code);
    const std::string got(reinterpret_cast<const char*>(data_block.data()), data_block_used);
    std::string want = pack({100, 64}, 12);
    want += pack({5, 65}, 7);
    EXPECT_EQ(got, want);
    for (std::size_t i = 0; i < hash_keys.size(); ++i) ASSERT_EQ(hash_keys[i], -1);
}

TEST(LzwEncoder, CodeWidthGrowsPastTheLimit)
{
    start_bits = 9;
    code_bits = 9;
    code_limit = 511;
    next_code = 512;  // one more string than 9 bits can name
    clear_pending = false;
    eoi_code = 257;
    bit_buffer = 0;
    bit_count = 0;
    data_block_used = 0;
    lzw_put_code(300);
    EXPECT_EQ(code_bits, 10);
    EXPECT_EQ(code_limit, 1023);
    code_bits = 11;
    code_limit = 2047;
    next_code = 2048;
    lzw_put_code(1);
    EXPECT_EQ(code_bits, 12);
    EXPECT_EQ(code_limit, 4096);
    next_code = 4096;
    lzw_put_code(1);
    EXPECT_EQ(code_bits, 12);  // never wider than 12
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
    // 640 x 100, cut after 50 rows: the second block of rows cannot be read.
    const tetrafix::image img = tetrafix::test_image(640, 100, 2);
    std::string tga = tetrafix::tga_bytes(img, true);
    tga.resize(18 + 50 * 1920);
    const written w = write_gif(img, 6, nullptr, tga);
    EXPECT_TRUE(w.error);
    EXPECT_EQ(w.gif.substr(w.gif.size() - 2), std::string("\x00\x3B", 2));
}

}  // namespace
