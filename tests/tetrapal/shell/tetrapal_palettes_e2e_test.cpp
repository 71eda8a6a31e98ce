// End-to-end runs of tetrapal's adaptive and fixed palettes and of every switch:
// the console, the palette in the colour table, and giflib's reading of every
// GIF against the conversion pass run in this process with the same switches.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "e2e_support.h"
#include "gif_check.h"
#include "support/run_program.h"
#include "tga_fixture.h"

namespace {

using testsupport::run_program;
using testsupport::run_result;
using tetrafix::banner;
using tetrafix::counter;
using tetrafix::gif_color_table;
using tetrafix::reference;
using tetrafix::reference_of;

struct conversion {
    run_result run;
    std::string gif;  // pic.gif, empty when none was written
    reference ref;    // the same conversion in this process
};

// Converts `tga` as pic.tga with `switches` and checks the GIF with giflib.
conversion convert(const std::string& tga, const std::vector<std::string>& switches)
{
    conversion c;
    std::vector<std::string> args = switches;
    args.push_back("pic");
    c.run = run_program("tetrapal", {.args = args, .files = {{"pic.tga", tga}}});
    EXPECT_EQ(c.run.status, 0);
    if (c.run.files.count("pic.gif") != 0) c.gif = c.run.files.at("pic.gif");
    c.ref = reference_of(tga, switches);
    tetrafix::expect_giflib_matches(c.gif, c.ref);
    return c;
}

// The console of an adaptive run.
std::string adaptive_console(int width, int height, const reference& ref)
{
    return banner + "Analyzing Image.\n" + counter(width, height) + "Generating Palette.\n" +
           "Converting Image.\n" + counter(width, height) + "Done.\n\nNumber of colors in image = " +
           std::to_string(ref.census_colors) + "\nNumber of Tetrahedrons = " + std::to_string(ref.tetras);
}

// Palette colours in a colour table: the 64 lattice entries and every entry
// after them that is not black (a generated colour is never black).
int palette_colors(const std::string& gif)
{
    const std::string table = gif_color_table(gif);
    int c = 64;
    for (std::size_t i = 64 * 3; i + 2 < table.size(); i += 3) {
        if (table[i] != 0 || table[i + 1] != 0 || table[i + 2] != 0) ++c;
    }
    return c;
}

int census_count(const std::string& console)
{
    const std::string tag = "Number of colors in image = ";
    const std::size_t at = console.find(tag);
    return at == std::string::npos ? -1 : std::stoi(console.substr(at + tag.size()));
}

// Mean decoded level over all pixels and channels.
double mean_level(const std::string& gif)
{
    const tetrafix::decoded_gif d = tetrafix::giflib_decode(gif);
    if (!d.ok || d.pixels.empty()) return -1;
    double sum = 0;
    for (uint8_t p : d.pixels) {
        sum += d.colors[3u * p] + d.colors[3u * p + 1] + d.colors[3u * p + 2];
    }
    return sum / (3.0 * static_cast<double>(d.pixels.size()));
}

std::vector<uint8_t> indices(const std::string& gif)
{
    return tetrafix::giflib_decode(gif).pixels;
}

const std::string rich = tetrafix::tga_bytes(tetrafix::test_image(128, 128, 11), true);
const std::string one_colour = tetrafix::tga_bytes(tetrafix::flat_image(40, 30, 60, 40, 30), false);

TEST(TetrapalPalettes, AdaptiveRunOfARichImageReaches256Colours)
{
    const conversion c = convert(rich, {});
    EXPECT_EQ(c.run.out, adaptive_console(128, 128, c.ref));
    EXPECT_EQ(c.ref.bits, 8);
    EXPECT_EQ(palette_colors(c.gif), 256);
    EXPECT_GT(c.ref.census_colors, 256);
}

TEST(TetrapalPalettes, OneColourImage)
{
    const conversion c = convert(one_colour, {});
    EXPECT_EQ(c.ref.census_colors, 1);
    EXPECT_EQ(c.run.out, adaptive_console(40, 30, c.ref));
    // Only the leaves holding the colour are split, until their error drops
    // below the threshold: more than the lattice, fewer than 256.
    const int colors = palette_colors(c.gif);
    EXPECT_GT(colors, 64);
    EXPECT_LT(colors, 256);
}

TEST(TetrapalPalettes, FewerPixelsThanTheThresholdInEveryLeaf)
{
    // 120 pixels: no leaf reaches 200, so the threshold falls to 1 at once and
    // the run is the one of -m1.
    const std::string small = tetrafix::tga_bytes(tetrafix::test_image(12, 10, 4), true);
    const conversion c = convert(small, {});
    const conversion m1 = convert(small, {"-m1"});
    EXPECT_EQ(c.run.out, adaptive_console(12, 10, c.ref));
    EXPECT_GT(palette_colors(c.gif), 64);
    EXPECT_EQ(c.gif, m1.gif);
}

TEST(TetrapalPalettes, FixedPaletteIsTheSameForEveryImage)
{
    const std::string other = tetrafix::tga_bytes(tetrafix::test_image(90, 70, 3), false);
    const conversion a = convert(rich, {"-f"});
    const conversion b = convert(other, {"-f", "-n100"});
    for (const conversion* c : {&a, &b}) {
        EXPECT_EQ(c->ref.bits, 8);
        EXPECT_EQ(palette_colors(c->gif), 256);
    }
    EXPECT_EQ(gif_color_table(a.gif), gif_color_table(b.gif));
    // The first block is loaded when the header is checked, before the
    // palette is made; no census line in the report.
    const std::string loads = counter(90, 70);
    EXPECT_EQ(b.run.out, banner + loads.substr(0, 6) + "Generating Palette.\nConverting Image.\n" +
                             loads.substr(6) + "Done.\nNumber of Tetrahedrons = " +
                             std::to_string(b.ref.tetras));
    // The adaptive palettes of the two images differ from each other.
    EXPECT_NE(gif_color_table(convert(rich, {}).gif), gif_color_table(convert(other, {}).gif));
}

TEST(TetrapalPalettes, MaxColors)
{
    struct Case {
        const char* sw;
        int bits, colors;
    } cases[] = {{"-n65", 7, 65}, {"-n100", 7, 100}, {"-n128", 7, 128}, {"-n129", 8, 129},
                 {"-n", 8, 255}, {"-n64", 6, 64}};
    for (const Case& k : cases) {
        const conversion c = convert(rich, {k.sw});
        EXPECT_EQ(c.ref.bits, k.bits) << k.sw;
        EXPECT_EQ(gif_color_table(c.gif).size(), 3u << k.bits) << k.sw;
        EXPECT_EQ(palette_colors(c.gif), k.colors) << k.sw;
    }
}

TEST(TetrapalPalettes, GenerationSwitchesChangeThePalette)
{
    // On one colour the run stops by the error threshold: a lower minimum
    // error or a heavier dark distribution lets more colours in.
    const int e8 = palette_colors(convert(one_colour, {"-e8"}).gif);
    const int e50 = palette_colors(convert(one_colour, {"-e50"}).gif);
    EXPECT_GT(e8, e50);
    const int a400 = palette_colors(convert(one_colour, {"-a400"}).gif);
    const int a50 = palette_colors(convert(one_colour, {"-a50"}).gif);
    EXPECT_GT(a400, a50);

    // On the rich image the run ends at 256 colours whatever the minimum error;
    // these switches change which leaves are split, hence the colours.
    const std::string base = gif_color_table(convert(rich, {}).gif);
    for (const char* sw : {"-a300", "-a50", "-m20", "-w118", "-w811", "-r0", "-g4", "-b1"}) {
        EXPECT_TRUE(gif_color_table(convert(rich, {sw}).gif) != base) << sw;
    }
}

TEST(TetrapalPalettes, QuantisationSwitchesChangeTheCensus)
{
    // 4096 distinct colours (4x, 4y, 4y): the default shifts 3, 2, 3 merge
    // pairs of x (2048 left), -r4 fours of x (1024), -r4 -g4 -b4 also fours of
    // y (256).
    tetrafix::image img{64, 64, std::vector<uint8_t>(64 * 64 * 3)};
    for (int y = 0; y < 64; ++y) {
        for (int x = 0; x < 64; ++x) {
            img.set(x, y, static_cast<uint8_t>(x * 4), static_cast<uint8_t>(y * 4),
                    static_cast<uint8_t>(y * 4));
        }
    }
    const std::string tga = tetrafix::tga_bytes(img, true);
    const int full = census_count(convert(tga, {"-r0", "-g0", "-b0"}).run.out);
    const int standard = census_count(convert(tga, {}).run.out);
    const int red4 = census_count(convert(tga, {"-r4"}).run.out);
    const int coarse = census_count(convert(tga, {"-r4", "-g4", "-b4"}).run.out);
    EXPECT_EQ(full, 4096);
    EXPECT_EQ(standard, 2048);
    EXPECT_EQ(red4, 1024);
    EXPECT_EQ(coarse, 256);
}

TEST(TetrapalPalettes, ToneSwitches)
{
    // A higher input gamma darkens the picture before anything else.
    const double plain = mean_level(convert(rich, {"-o10"}).gif);
    const double dark = mean_level(convert(rich, {"-o10", "-i30"}).gif);
    EXPECT_LT(dark, plain - 10);

    // The output gamma changes only the colour table: same indices, every
    // channel at least as bright with the higher gamma, some brighter.
    const conversion o10 = convert(rich, {"-o10"});
    const conversion o30 = convert(rich, {"-o30"});
    EXPECT_EQ(indices(o10.gif), indices(o30.gif));
    const std::string t10 = gif_color_table(o10.gif);
    const std::string t30 = gif_color_table(o30.gif);
    ASSERT_EQ(t10.size(), t30.size());
    bool brighter = false;
    for (std::size_t i = 0; i < t10.size(); ++i) {
        EXPECT_GE(static_cast<unsigned char>(t30[i]), static_cast<unsigned char>(t10[i])) << i;
        brighter = brighter || t30[i] != t10[i];
    }
    EXPECT_TRUE(brighter);

    // Contrast limits: level 50 is at or below a dark limit of 64 and becomes
    // black; level 200 is above a lite limit of 191 and becomes white.
    const std::string grey50 = tetrafix::tga_bytes(tetrafix::flat_image(16, 16, 50, 50, 50), true);
    const std::string grey200 = tetrafix::tga_bytes(tetrafix::flat_image(16, 16, 200, 200, 200), true);
    const std::vector<uint8_t> black(256, 0);
    const std::vector<uint8_t> white(256, 63);
    EXPECT_EQ(indices(convert(grey50, {"-n64", "-cd64"}).gif), black);
    EXPECT_NE(indices(convert(grey50, {"-n64"}).gif), black);
    EXPECT_EQ(indices(convert(grey200, {"-n64", "-cl191"}).gif), white);
    EXPECT_NE(indices(convert(grey200, {"-n64"}).gif), white);
}

TEST(TetrapalPalettes, ExactSelectionDiffersFromTheCache)
{
    for (const char* n : {"-n64", "-n256"}) {
        const conversion cached = convert(rich, {n});
        const conversion exact = convert(rich, {n, "-d"});
        EXPECT_EQ(gif_color_table(cached.gif), gif_color_table(exact.gif)) << n;
        EXPECT_NE(indices(cached.gif), indices(exact.gif)) << n;
    }
}

TEST(TetrapalPalettes, CensusThatCannotReadARowIsAPaletteError)
{
    // 640 x 100, the second block of rows cut short: the census fails, and no GIF
    // is written; a destination that was there keeps its bytes.
    std::string tga = tetrafix::tga_bytes(tetrafix::test_image(640, 100, 1), true);
    tga.resize(18 + 50 * 1920);
    for (const bool existing : {false, true}) {
        std::map<std::string, std::string> files = {{"pic.tga", tga}};
        if (existing) files["pic.gif"] = "an older picture";
        const run_result r = run_program("tetrapal", {.args = {"pic"}, .files = files});
        EXPECT_EQ(r.status, 1) << existing;
        EXPECT_EQ(r.out, banner + "Analyzing Image.\n100\b\b\b 66\b\b\b\n\n Palette Error\n Number Tetra = 162");
        EXPECT_EQ(r.files, files) << existing;
    }
}

}  // namespace
