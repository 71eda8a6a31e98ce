// Targa files written by ImageMagick (run-length, 16-bit, 32-bit with alpha, colour-
// mapped, greyscale): each reads as the pixels ImageMagick gives for the source picture,
// and as ImageMagick's own uncompressed 24-bit file of it. ImageMagick 6.9 stores the
// rows top row first but marks them bottom row first (the origin bit clear), so that a
// reader that follows the origin bit sees its files upside down; netpbm's decoder,
// read on the 24-bit file, tells which way up this ImageMagick writes, and the
// expected picture is the source turned that way.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/peers.h"
#include "support/run_program.h"
#include "tga_writer.h"

namespace {

using tetrapal::tga_variant_fault;
using tgafix::picture;

const char* const convert = "convert-im6.q16";

void write_ppm(const std::filesystem::path& path, const picture& p)
{
    std::string s = "P6\n" + std::to_string(p.width) + " " + std::to_string(p.height) + "\n255\n";
    for (std::size_t i = 0; i < p.bgr.size(); i += 3) {
        s += static_cast<char>(p.bgr[i + 2]);
        s += static_cast<char>(p.bgr[i + 1]);
        s += static_cast<char>(p.bgr[i]);
    }
    testsupport::write_file(path, s);
}

// Runs ImageMagick in `dir`; false when it fails.
bool im(const std::filesystem::path& dir, const std::string& args)
{
    return testsupport::run_shell("cd '" + dir.string() + "' && " + convert + " " + args + " 2>/dev/null") == 0;
}

// The pixels ImageMagick reads from `png`, as blue, green, red, top row first.
std::vector<uint8_t> im_pixels(const std::filesystem::path& dir, const std::string& png)
{
    if (!im(dir, png + " rgb:pixels.rgb")) return {};
    const std::string rgb = testsupport::read_file(dir / "pixels.rgb");
    std::vector<uint8_t> bgr(rgb.size());
    for (std::size_t i = 0; i + 2 < rgb.size(); i += 3) {
        bgr[i] = static_cast<uint8_t>(rgb[i + 2]);
        bgr[i + 1] = static_cast<uint8_t>(rgb[i + 1]);
        bgr[i + 2] = static_cast<uint8_t>(rgb[i]);
    }
    return bgr;
}

// The pixels of a binary PPM as netpbm writes it (maxval 255, or 31 for the 5-bit
// levels of a 16-bit Targa file, widened here by repeating their top bits), as blue,
// green, red. Empty if it is not such a PPM of that size.
std::vector<uint8_t> ppm_pixels(const std::string& ppm, std::size_t width, std::size_t height)
{
    for (const int maxval : {255, 31}) {
        const std::string head = "P6\n" + std::to_string(width) + " " + std::to_string(height) + "\n" +
                                 std::to_string(maxval) + "\n";
        if (ppm.compare(0, head.size(), head) != 0 || ppm.size() != head.size() + width * height * 3) continue;
        std::vector<uint8_t> bgr(width * height * 3);
        for (std::size_t i = 0; i < bgr.size(); i += 3) {
            for (std::size_t c = 0; c < 3; ++c) {
                const auto v = static_cast<uint8_t>(ppm[head.size() + i + 2 - c]);
                bgr[i + c] = maxval == 255 ? v : tgafix::level5(v);
            }
        }
        return bgr;
    }
    return {};
}

// netpbm's reading of a Targa file in `dir`.
std::vector<uint8_t> netpbm_pixels(const std::filesystem::path& dir, const std::string& tga, std::size_t width,
                                   std::size_t height)
{
    if (testsupport::run_shell("cd '" + dir.string() + "' && tgatoppm " + tga + " > netpbm.ppm 2>/dev/null") != 0) {
        return {};
    }
    return ppm_pixels(testsupport::read_file(dir / "netpbm.ppm"), width, height);
}

std::vector<uint8_t> upside_down(const std::vector<uint8_t>& bgr, std::size_t width, std::size_t height)
{
    std::vector<uint8_t> out;
    for (std::size_t y = height; y-- > 0;) {
        out.insert(out.end(), bgr.begin() + static_cast<std::ptrdiff_t>(y * width * 3),
                   bgr.begin() + static_cast<std::ptrdiff_t>((y + 1) * width * 3));
    }
    return out;
}

TEST(TgaImageMagick, EveryVariantItWritesReadsAsItsSource)
{
    REQUIRE_PEER(convert, "imagemagick");
    REQUIRE_PEER("tgatoppm", "netpbm");
    constexpr std::size_t width = 97;
    constexpr std::size_t height = 61;
    testsupport::temp_dir dir;
    // Sources: many colours of 5-bit levels (exact at 16 bits too), the same with an
    // alpha channel that varies, 200 colours (exact in a map), grey.
    write_ppm(dir.path / "colour.ppm", tgafix::five_bit_picture(width, height, 3));
    write_ppm(dir.path / "few.ppm", tgafix::few_color_picture(width, height, 4, 200));
    write_ppm(dir.path / "grey.ppm", tgafix::grey_picture(width, height, 5));
    ASSERT_TRUE(im(dir.path, "colour.ppm colour.png"));
    ASSERT_TRUE(im(dir.path, "colour.png -alpha on -channel A -fx 'i/w' +channel alpha.png"));
    ASSERT_TRUE(im(dir.path, "few.ppm few.png"));
    ASSERT_TRUE(im(dir.path, "grey.ppm grey.png"));

    const struct {
        const char* source;
        const char* options;
        uint8_t image_type, pixel_depth, map_entry_size;
    } cases[] = {
        {"colour.png", "", 2, 24, 0},
        {"colour.png", "-compress RLE", 10, 24, 0},
        {"colour.png", "-depth 5", 2, 16, 0},
        {"colour.png", "-depth 5 -compress RLE", 10, 16, 0},
        {"alpha.png", "-alpha on", 2, 32, 0},
        {"alpha.png", "-alpha on -compress RLE", 10, 32, 0},
        {"few.png", "-type Palette", 1, 8, 24},
        {"few.png", "-type Palette -compress RLE", 9, 8, 24},
        {"few.png", "-type Palette -depth 5", 1, 8, 16},
        {"few.png", "-type Palette -depth 5 -compress RLE", 9, 8, 16},
        {"grey.png", "-type Grayscale", 3, 8, 0},
        {"grey.png", "-type Grayscale -compress RLE", 11, 8, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.source << " " << c.options);
        const std::vector<uint8_t> source = im_pixels(dir.path, c.source);
        ASSERT_EQ(source.size(), width * height * 3);
        ASSERT_TRUE(im(dir.path, std::string(c.source) + " " + c.options + " variant.tga"));
        ASSERT_TRUE(im(dir.path, std::string(c.source) + " -type TrueColor twin.tga"));
        const std::string bytes = testsupport::read_file(dir.path / "variant.tga");
        const std::string twin = testsupport::read_file(dir.path / "twin.tga");
        ASSERT_EQ(twin[2], 2);
        ASSERT_EQ(twin[16], 24);
        const std::vector<uint8_t> twin_netpbm = netpbm_pixels(dir.path, "twin.tga", width, height);
        ASSERT_TRUE(twin_netpbm == source || twin_netpbm == upside_down(source, width, height))
            << "netpbm reads ImageMagick's 24-bit file as neither the source nor the source upside down";
        // 16-bit files hold ImageMagick's own 5-bit rounding of the source: their pixels
        // are netpbm's reading of the 5-bit levels; all others hold the source exactly.
        const bool five_bit = c.pixel_depth == 16 || c.map_entry_size == 16;
        const std::vector<uint8_t> expect = five_bit ? netpbm_pixels(dir.path, "variant.tga", width, height) : twin_netpbm;
        ASSERT_EQ(expect.size(), width * height * 3);

        for (uint32_t block_rows : {1u, 10u, 100u}) {
            const auto got = tgafix::read_top_first(bytes, block_rows);
            ASSERT_EQ(got.fault, tga_variant_fault::ok);
            // ImageMagick wrote the variant this case is about.
            EXPECT_EQ(got.variant.image_type, c.image_type);
            EXPECT_EQ(got.variant.pixel_depth, c.pixel_depth);
            if (c.map_entry_size != 0) {
                EXPECT_EQ(got.variant.map_entry_size, c.map_entry_size);
            }
            EXPECT_TRUE(got.bgr == expect);
            const auto twin_got = tgafix::read_top_first(twin, block_rows);
            ASSERT_EQ(twin_got.fault, tga_variant_fault::ok);
            EXPECT_TRUE(twin_got.bgr == twin_netpbm);
            if (!five_bit) {
                EXPECT_TRUE(got.bgr == twin_got.bgr);
            }
        }
    }
}

}  // namespace
