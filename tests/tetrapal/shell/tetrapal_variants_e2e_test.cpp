// End-to-end runs of tetrapal over the Targa variants other programs write: each
// converts to the GIF, and the console output, of its uncompressed 24-bit twin (the
// same pixels, type 2, top row first), and a damaged one fails as a damaged type 2
// file does.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "support/peers.h"
#include "support/run_program.h"
#include "tests/tetrapal/formats/tga_writer.h"

namespace {

using testsupport::run_program;
using testsupport::run_result;
using tgafix::picture;
using tgafix::tga_form;

// The run of `bytes` as pic.tga with the switches, written to pic.gif.
run_result convert(const std::string& bytes, const std::string& switches)
{
    return run_program("tetrapal", {.args = {switches, "pic.tga", "pic.gif"}, .files = {{"pic.tga", bytes}}});
}

// The variant and its twin give the same status, console output and GIF.
void expect_twins(const std::string& variant, const std::string& twin)
{
    for (const char* switches : {"-n64", "-n256", "-f"}) {
        SCOPED_TRACE(switches);
        const run_result a = convert(variant, switches);
        const run_result b = convert(twin, switches);
        ASSERT_EQ(b.status, 0) << b.out;
        EXPECT_EQ(a.status, 0);
        EXPECT_EQ(a.out, b.out);
        ASSERT_EQ(a.files.count("pic.gif"), 1u);
        EXPECT_TRUE(a.files.at("pic.gif") == b.files.at("pic.gif")) << "the GIF differs from the twin's";
    }
}

// The picture's uncompressed 24-bit twin, stored top row first.
std::string twin_of(const picture& p)
{
    return tgafix::tga_file(p, tga_form{});
}

TEST(TetrapalVariants, EachGivesItsTwinsGif)
{
    // True colour in every depth and origin, run-length or not, colour maps of
    // every entry size, grey; packets that run across row ends (the writer's
    // default) and packets that end at every row end.
    struct Case {
        const char* name;
        tga_form form;
        char pixels;  // 'a' any levels, '5' five-bit levels, 'm' at most 200 colours, 'g' grey
    } cases[] = {
        {"24-bit bottom row first, right to left", {2, 24, 0x10}, 'a'},
        {"24-bit top row first, right to left", {2, 24, 0x30}, 'a'},
        {"run-length 24-bit top row first", {10, 24, 0x20}, 'a'},
        {"run-length 24-bit bottom row first", {10, 24, 0x00}, 'a'},
        {"run-length 24-bit, packets end at row ends", {10, 24, 0x00, 0, 24, 0, true}, 'a'},
        {"run-length 24-bit, right to left", {10, 24, 0x10}, 'a'},
        {"32-bit with alpha", {2, 32, 0x28}, 'a'},
        {"run-length 32-bit bottom row first", {10, 32, 0x08}, 'a'},
        {"16-bit", {2, 16, 0x20}, '5'},
        {"15-bit bottom row first", {2, 15, 0x00}, '5'},
        {"run-length 16-bit", {10, 16, 0x20}, '5'},
        {"colour-mapped, 24-bit entries", {1, 8, 0x20, 0, 24}, 'm'},
        {"colour-mapped, 32-bit entries, first entry 5", {1, 8, 0x00, 0, 32, 5}, 'm'},
        {"colour-mapped, 15-bit entries", {1, 8, 0x20, 0, 15}, 'm'},
        {"colour-mapped, 16-bit indices and entries", {1, 16, 0x00, 0, 16}, '5'},
        {"run-length colour-mapped", {9, 8, 0x00, 0, 24}, 'm'},
        {"run-length colour-mapped, right to left", {9, 8, 0x30, 0, 24}, 'm'},
        {"greyscale", {3, 8, 0x20}, 'g'},
        {"run-length greyscale bottom row first", {11, 8, 0x00}, 'g'},
        {"an image ID of 255 bytes", {10, 24, 0x00, 255}, 'a'},
    };
    // A small picture, and one of several blocks (31 rows of 700 pixels each).
    const struct {
        std::size_t width, height;
    } sizes[] = {{37, 23}, {700, 120}};
    for (const auto& size : sizes) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << c.name << ", " << size.width << " x " << size.height);
            const uint32_t seed = 7;
            const picture p = c.pixels == 'a'   ? tgafix::any_picture(size.width, size.height, seed)
                              : c.pixels == '5' ? tgafix::five_bit_picture(size.width, size.height, seed)
                              : c.pixels == 'm' ? tgafix::few_color_picture(size.width, size.height, seed, 200)
                                                : tgafix::grey_picture(size.width, size.height, seed);
            expect_twins(tgafix::tga_file(p, c.form), twin_of(p));
        }
    }
}

TEST(TetrapalVariants, ImageMagicksVariantsGiveTheirTwinsGif)
{
    REQUIRE_PEER("convert-im6.q16", "imagemagick");
    REQUIRE_PEER("tgatoppm", "netpbm");
    const testsupport::temp_dir dir;
    const auto im = [&dir](const std::string& args) {
        return testsupport::run_shell("cd '" + dir.path.string() + "' && convert-im6.q16 " + args + " 2>/dev/null") == 0;
    };
    // Many colours of 5-bit levels widened as the reader widens them (so that a
    // 16-bit file holds them exactly), the same with an alpha channel, few colours
    // (exact in a map), grey.
    const picture p = tgafix::five_bit_picture(97, 61, 3);
    std::string ppm = "P6\n97 61\n255\n";
    for (std::size_t i = 0; i < p.bgr.size(); i += 3) {
        ppm += static_cast<char>(p.bgr[i + 2]);
        ppm += static_cast<char>(p.bgr[i + 1]);
        ppm += static_cast<char>(p.bgr[i]);
    }
    testsupport::write_file(dir.path / "colour.ppm", ppm);
    ASSERT_TRUE(im("colour.ppm colour.png"));
    ASSERT_TRUE(im("colour.png -alpha on -channel A -fx 'i/w' +channel alpha.png"));
    ASSERT_TRUE(im("colour.png -colors 200 few.png"));
    ASSERT_TRUE(im("colour.png -colorspace Gray grey.png"));
    const struct {
        const char* source;
        const char* options;
    } cases[] = {
        {"colour.png", "-compress RLE"},
        {"colour.png", "-depth 5"},
        {"colour.png", "-depth 5 -compress RLE"},
        {"alpha.png", "-alpha on"},
        {"alpha.png", "-alpha on -compress RLE"},
        {"few.png", "-type Palette"},
        {"few.png", "-type Palette -compress RLE"},
        {"grey.png", "-type Grayscale"},
        {"grey.png", "-type Grayscale -compress RLE"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.source << " " << c.options);
        ASSERT_TRUE(im(std::string(c.source) + " " + c.options + " variant.tga"));
        ASSERT_TRUE(im(std::string(c.source) + " -alpha off -type TrueColor -compress none twin.tga"));
        const std::string variant = testsupport::read_file(dir.path / "variant.tga");
        std::string twin = testsupport::read_file(dir.path / "twin.tga");
        if (std::string(c.options).find("-depth 5") != std::string::npos) {
            // ImageMagick rounds to 5 bits its own way: the twin holds the levels the
            // file holds, as netpbm reads them (maxval 31), widened by repeating their
            // top bits.
            ASSERT_EQ(testsupport::run_shell("cd '" + dir.path.string() +
                                             "' && tgatoppm variant.tga > levels.ppm 2>/dev/null"),
                      0);
            const std::string levels = testsupport::read_file(dir.path / "levels.ppm");
            const std::string head = "P6\n97 61\n31\n";
            ASSERT_EQ(levels.compare(0, head.size(), head), 0);
            ASSERT_EQ(levels.size(), head.size() + 97u * 61u * 3u);
            picture held{97, 61, std::vector<uint8_t>(97u * 61u * 3u)};
            for (std::size_t i = 0; i < held.bgr.size(); i += 3) {
                for (std::size_t ch = 0; ch < 3; ++ch) {
                    held.bgr[i + ch] = tgafix::level5(static_cast<uint8_t>(levels[head.size() + i + 2 - ch]));
                }
            }
            twin = twin_of(held);
        }
        ASSERT_GE(twin.size(), 18u);
        ASSERT_EQ(twin[2], 2);
        ASSERT_EQ(twin[16], 24);
        ASSERT_NE(variant.substr(0, 18), twin.substr(0, 18)) << "not a variant";
        expect_twins(variant, twin);
    }
}

TEST(TetrapalVariants, DamagedVariantsFailAsADamagedFileDoes)
{
    // 700 pixels make 31 rows a block: damage in the first block shows when the
    // file is opened ("not a supported tga file"), damage further on while the
    // rows are converted (" Conversion error"); neither leaves a GIF.
    const picture p = tgafix::few_color_picture(700, 120, 9, 200);
    const std::string rle = tgafix::tga_file(p, tga_form{10, 24, 0x20});
    const std::string rle_bottom = tgafix::tga_file(p, tga_form{10, 24, 0x00});
    const std::string mapped = tgafix::tga_file(p, tga_form{1, 8, 0x20, 0, 24});
    std::string index_late = mapped;
    index_late[index_late.size() - 5] = static_cast<char>(250);  // the map holds 200 entries
    std::string index_early = mapped;
    index_early[18 + 200 * 3 + 10] = static_cast<char>(250);
    std::string header_map = mapped;
    header_map[7] = 20;  // no such map entry size
    const struct {
        const char* name;
        std::string bytes;
        bool at_open;
    } cases[] = {
        {"run-length, cut in a later block", rle.substr(0, rle.size() * 2 / 3), false},
        {"run-length, cut in the first block", rle.substr(0, 18 + 300), true},
        // Bottom row first, the first block holds the file's last rows.
        {"run-length bottom row first, cut short", rle_bottom.substr(0, rle_bottom.size() - 40), true},
        {"an index outside the map, in a later block", index_late, false},
        {"an index outside the map, in the first block", index_early, true},
        {"a map entry size of 20 bits", header_map, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const run_result r = convert(c.bytes, "-n64");
        EXPECT_EQ(r.status, 1);
        if (c.at_open) {
            EXPECT_NE(r.out.find("File pic.tga not a supported tga file\n"), std::string::npos) << r.out;
        } else {
            EXPECT_NE(r.out.find("\n Conversion error"), std::string::npos) << r.out;
        }
        EXPECT_EQ(r.files.count("pic.gif"), 0u);
    }
}

}  // namespace
