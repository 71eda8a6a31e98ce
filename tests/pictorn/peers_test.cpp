// Cross-checks: GIFs written by giflib, ImageMagick and gifsicle, converted by pictorn; the
// bitmap, read back by ImageMagick and by the tests' own reader, must show exactly the
// pixels that giflib decodes from the GIF.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "gif_fixture.h"
#include "support/peers.h"
#include "support/run_program.h"

#if HAVE_GIFLIB
#include <gif_lib.h>
#endif

namespace {

namespace fs = std::filesystem;
using testsupport::read_file;

#if HAVE_GIFLIB

// Inside single quotes the shell takes spaces, dollar signs and the like literally, so the result
// is one word of a command. A path must not itself contain a single quote, which would end the
// quoting.
std::string quoted(const fs::path& p) {
    std::string s = "'";
    s.append(p.string());
    s.push_back('\'');
    return s;
}

// The first image of a GIF as giflib decodes it: indices top row first, and the colours of
// the table that applies to it (0xRRGGBB).
struct gif_image {
    // Set only once everything has been copied out of giflib; after a failure it stays false and
    // why holds the reason.
    bool ok = false;
    std::string why;
    int width = 0, height = 0;
    bool interlaced = false;
    bool local_table = false;
    std::vector<int> indices;
    std::vector<uint32_t> colours;
};

gif_image giflib_decode(const fs::path& path) {
    gif_image g;
    int error = 0;
    GifFileType* gif = DGifOpenFileName(path.c_str(), &error);
    if (gif == nullptr) {
        g.why = "DGifOpenFileName: " + std::string(GifErrorString(error));
        return g;
    }
    // DGifSlurp reads the whole file, every frame included, though only the first is used. The
    // message has to be built before DGifCloseFile, which frees the object that holds the error
    // code.
    if (DGifSlurp(gif) != GIF_OK || gif->ImageCount < 1) {
        g.why = "DGifSlurp: " + std::string(GifErrorString(gif->Error));
        DGifCloseFile(gif, &error);
        return g;
    }
    // This refers to memory owned by gif, so all that is needed from it must be copied before
    // DGifCloseFile.
    const SavedImage& image = gif->SavedImages[0];
    g.width = image.ImageDesc.Width;
    g.height = image.ImageDesc.Height;
    g.interlaced = image.ImageDesc.Interlace;
    g.local_table = image.ImageDesc.ColorMap != nullptr;
    // A local table replaces the screen's table for its image. A GIF may have neither, and then
    // colours stays empty.
    const ColorMapObject* map = g.local_table ? image.ImageDesc.ColorMap : gif->SColorMap;
    // giflib 5 stores the rows of an interlaced image in display order when it slurps a file, so
    // entry y * width + x is pixel (x, y) for both kinds of image.
    for (int i = 0; i < g.width * g.height; ++i) g.indices.push_back(image.RasterBits[i]);
    if (map != nullptr)
        for (int i = 0; i < map->ColorCount; ++i)
            g.colours.push_back(static_cast<uint32_t>(map->Colors[i].Red) << 16 |
                                static_cast<uint32_t>(map->Colors[i].Green) << 8 | map->Colors[i].Blue);
    g.ok = true;
    DGifCloseFile(gif, &error);
    return g;
}

// Converts `gif` with pictorn in a fresh folder and compares the bitmap with giflib's
// decoding, through the tests' reader (indices and table) and through ImageMagick (colours).
void check_against_giflib(const fs::path& gif, const std::string& name) {
    // Adds the case name to each failure reported until this function returns.
    SCOPED_TRACE(name);
    const gif_image expected = giflib_decode(gif);
    ASSERT_TRUE(expected.ok) << expected.why;
    testsupport::temp_dir dir;
    const fs::path bmp = dir.path / "out.bmp";
    auto r = testsupport::run_program("pictorn", {.args = {gif.string(), bmp.string()}});
    ASSERT_EQ(r.status, 0) << r.out;
    // The decoder prints an "error" line for each fault it counts, so this also rejects a bitmap
    // that was written in spite of damaged data.
    EXPECT_EQ(r.out.find("error"), std::string::npos) << r.out;
    // 18 is the length of the expected last line: "Finished." has 9 characters, then come 8 spaces
    // and the newline. The two must change together.
    EXPECT_EQ(r.out.substr(r.out.size() - 18), "Finished.        \n");

    const auto got = fixture::read_bitmap(read_file(bmp));
    ASSERT_TRUE(got.ok) << got.why;
    // The loops below index the bitmap's rows by the GIF's size, so a mismatch has to end the
    // check here.
    ASSERT_EQ(got.cx, expected.width);
    ASSERT_EQ(got.cy, expected.height);
    // Mismatches are counted, so a wrong picture gives one failure for each kind and not one for
    // each pixel.
    int wrong_index = 0, wrong_colour = 0;
    for (int y = 0; y < expected.height; ++y)
        for (int x = 0; x < expected.width; ++x) {
            const int want = expected.indices[static_cast<std::size_t>(y * expected.width + x)];
            const int have = got.rows[static_cast<std::size_t>(y)][static_cast<std::size_t>(x)];
            if (have != want) ++wrong_index;
            // Each index is looked up in its own file's table, so this compares the colours shown.
            // Table entries that no pixel uses are not compared.
            if (got.table[static_cast<std::size_t>(have)] != expected.colours[static_cast<std::size_t>(want)]) ++wrong_colour;
        }
    EXPECT_EQ(wrong_index, 0);
    EXPECT_EQ(wrong_colour, 0);

    // ImageMagick's reading of the bitmap, as 8-bit red, green, blue.
    const fs::path rgb = dir.path / "out.rgb";
    // The rgb: prefix selects raw output without a header: three bytes a pixel, top row first, in
    // the same order as the indices from giflib.
    ASSERT_EQ(testsupport::run_shell("convert " + quoted(bmp) + " -depth 8 rgb:" + quoted(rgb)), 0);
    const std::string pixels = read_file(rgb);
    // The loop below reads through a bare pointer, so the length must be known to cover every
    // pixel.
    ASSERT_EQ(pixels.size(), 3u * static_cast<std::size_t>(expected.width * expected.height));
    int wrong_magick = 0;
    for (std::size_t i = 0; i < expected.indices.size(); ++i) {
        const uint32_t c = expected.colours[static_cast<std::size_t>(expected.indices[i])];
        // Pixel i starts at byte 3 * i, pixel 5 at byte 15. Reading through uint8_t keeps bytes
        // from 0x80 up from being sign-extended where char is signed.
        const auto* p = reinterpret_cast<const uint8_t*>(pixels.data() + 3 * i);
        if ((static_cast<uint32_t>(p[0]) << 16 | static_cast<uint32_t>(p[1]) << 8 | p[2]) != c) ++wrong_magick;
    }
    EXPECT_EQ(wrong_magick, 0);
}

// A picture with runs, edges and noise, so that the encoders build long and short strings.
int sample(int x, int y, int colours, uint32_t& seed) {
    // The caller's seed advances with every call, so a picture can be repeated only with the same
    // starting seed and the same order of calls. The unsigned arithmetic wraps by definition.
    seed = seed * 1103515245u + 12345u;
    const int noise = (seed >> 16) % 7 == 0 ? static_cast<int>((seed >> 8) % 256) : 0;
    // No term is negative, so the result lies in 0 to colours - 1. Without noise, x = 9 and y = 4
    // give 3 + 10 + 2 = 15, which is index 7 among 8 colours.
    return ((x / 3) + (y / 2) * 5 + ((x * y) >> 4) + noise) % colours;
}

// One picture for write_with_giflib, with a table of 1 << bits colours. The test's case list fills
// the fields by position, so their order matters.
struct giflib_case {
    int width, height, bits;
    bool interlaced, local_map, control_block;
};

// giflib writes the file as it is called, so the calls must follow the order of the format:
// version, screen, extensions, image descriptor, rows, close. The function returns void because
// the ASSERT macros need that.
void write_with_giflib(const fs::path& path, const giflib_case& c) {
    int error = 0;
    // The false argument lets giflib overwrite the file left by the previous case.
    GifFileType* gif = EGifOpenFileName(path.c_str(), false, &error);
    ASSERT_NE(gif, nullptr) << GifErrorString(error);
    std::vector<GifColorType> colours;
    // The casts keep the low 8 bits, so i = 7 gives a red of 259 - 256 = 3. Green differs for
    // every i up to 255, so no two entries are equal and a wrong index also shows as a wrong
    // colour.
    for (int i = 0; i < (1 << c.bits); ++i)
        colours.push_back({static_cast<GifByteType>(i * 37), static_cast<GifByteType>(255 - i),
                           static_cast<GifByteType>(i * 11 + 3)});
    ColorMapObject* map = GifMakeMapObject(1 << c.bits, colours.data());
    // With a local map the screen gets this two-colour table instead, so a converter that ignored
    // the local table would show wrong colours.
    ColorMapObject* decoy = GifMakeMapObject(2, colours.data());
    // Has to precede EGifPutScreenDesc, which writes the signature. The extensions put out below
    // belong to GIF89a.
    EGifSetGifVersion(gif, c.control_block);
    ASSERT_EQ(EGifPutScreenDesc(gif, c.width, c.height, 8, 0, c.local_map ? decoy : map), GIF_OK);
    if (c.control_block) {
        // Marks index 1 as transparent, with a delay of 5 hundredths of a second. The comparison
        // is by plain index and table colour, so pixels of index 1 must still come out as such.
        GraphicsControlBlock gcb{DISPOSE_DO_NOT, false, 5, 1};
        GifByteType ext[4];
        EGifGCBToExtension(&gcb, ext);
        ASSERT_EQ(EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, 4, ext), GIF_OK);
        // The length passed on is sizeof minus 1, which leaves out the terminating zero.
        const char comment[] = "cross-check";
        ASSERT_EQ(EGifPutExtension(gif, COMMENT_EXT_FUNC_CODE, sizeof comment - 1, comment), GIF_OK);
    }
    ASSERT_EQ(EGifPutImageDesc(gif, 0, 0, c.width, c.height, c.interlaced, c.local_map ? map : nullptr), GIF_OK);
    std::vector<std::vector<GifPixelType>> rows(static_cast<std::size_t>(c.height));
    uint32_t seed = 7;
    // The pixels are made from the top row down, before the writing order is chosen. As sample
    // depends on the order of calls, interlacing thus changes the order of rows in the file but
    // not the picture.
    for (int y = 0; y < c.height; ++y)
        for (int x = 0; x < c.width; ++x)
            rows[static_cast<std::size_t>(y)].push_back(static_cast<GifPixelType>(sample(x, y, 1 << c.bits, seed)));
    // EGifPutLine takes rows in file order and does not interlace them itself. For 9 rows the GIF
    // order is 0, 8, 4, 2, 6, 1, 3, 5, 7.
    std::vector<int> order = c.interlaced ? fixture::interlaced_row_order(c.height) : std::vector<int>{};
    if (!c.interlaced)
        for (int y = 0; y < c.height; ++y) order.push_back(y);
    for (int y : order) ASSERT_EQ(EGifPutLine(gif, rows[static_cast<std::size_t>(y)].data(), c.width), GIF_OK);
    // Closing writes out the end of the file and frees gif, so the GIF is complete only after
    // this.
    ASSERT_EQ(EGifCloseFile(gif, &error), GIF_OK) << GifErrorString(error);
    // giflib keeps copies of the maps it is given, so these two still belong to this function.
    GifFreeMapObject(map);
    GifFreeMapObject(decoy);
}

#endif  // HAVE_GIFLIB

TEST(PictornPeers, GiflibEncodedImages) {
#if HAVE_GIFLIB
    REQUIRE_PEER("identify", "imagemagick");
    // Every table size from 2 to 256 colours occurs. The interlaced images of 1 and 3 rows leave
    // some of the four interlace passes empty.
    const giflib_case cases[] = {
        {1, 1, 1, false, false, false},     {17, 5, 1, false, false, false}, {33, 9, 2, true, false, false},
        {13, 11, 3, false, false, true},   {64, 48, 4, false, false, false}, {31, 29, 5, true, false, true},
        {45, 20, 6, false, true, false},   {7, 3, 7, true, true, false},    {100, 70, 8, false, false, false},
        {301, 203, 8, true, false, true},  {640, 480, 8, false, true, true}, {9, 1, 4, true, false, false},
    };
    testsupport::temp_dir dir;
    for (const auto& c : cases) {
        const std::string name = std::to_string(c.width) + "x" + std::to_string(c.height) + " " +
                                 std::to_string(c.bits) + " bits" + (c.interlaced ? " interlaced" : "") +
                                 (c.local_map ? " local map" : "") + (c.control_block ? " GIF89a" : "");
        const fs::path gif = dir.path / "giflib.gif";
        write_with_giflib(gif, c);
        check_against_giflib(gif, name);
    }
#else
    PEER_LIBRARY_MISSING("libgif-dev");
#endif
}

TEST(PictornPeers, ImageMagickEncodedImages) {
#if HAVE_GIFLIB
    REQUIRE_PEER("identify", "imagemagick");
    struct Case {
        const char* name;
        const char* command;  // writes in.gif in the current folder
    } cases[] = {
        {"2 colours", "convert -seed 1 -size 61x37 plasma:fractal -colors 2 in.gif"},
        {"3 colours interlaced", "convert -seed 2 -size 50x41 plasma:fractal -colors 3 -interlace GIF in.gif"},
        {"16 colours", "convert -seed 3 -size 77x13 plasma:fractal -colors 16 in.gif"},
        {"100 colours interlaced", "convert -seed 4 -size 64x64 plasma:fractal -colors 100 -interlace GIF in.gif"},
        {"256 colours", "convert -seed 5 -size 120x90 plasma:fractal -colors 256 in.gif"},
        {"256 colours interlaced", "convert -seed 6 -size 97x103 plasma:fractal -colors 256 -interlace GIF in.gif"},
        {"transparency, graphic control extension",
         "convert -size 40x30 xc:none -fill blue -draw 'circle 20,15 20,5' -fill red -draw 'point 3,3' in.gif"},
        {"animation", "convert -delay 10 -loop 0 -seed 7 -size 48x32 plasma:fractal -colors 40 "
                      "\\( -size 48x32 xc:blue -fill yellow -draw 'rectangle 5,5 20,20' \\) -layers optimize in.gif"},
        {"grey 256", "convert -size 256x16 gradient:black-white -colors 256 in.gif"},
    };
    // Each command writes the same file name, so each case has its own folder. For the animation
    // only the first frame is compared.
    for (const auto& c : cases) {
        testsupport::temp_dir dir;
        // The && keeps the command from running in the current folder if cd fails.
        ASSERT_EQ(testsupport::run_shell("cd " + quoted(dir.path) + " && " + c.command), 0) << c.name;
        check_against_giflib(dir.path / "in.gif", c.name);
    }
#else
    PEER_LIBRARY_MISSING("libgif-dev");
#endif
}

TEST(PictornPeers, GifsicleEncodedImages) {
#if HAVE_GIFLIB
    REQUIRE_PEER("identify", "imagemagick");
    REQUIRE_PEER("gifsicle", "gifsicle");
    // The fixed seeds make the plasma pictures repeatable. The string ends in && so that a case's
    // command can follow, and a convert that fails makes the whole line fail.
    const std::string frames =
        "convert -seed 8 -size 64x40 plasma:fractal -colors 200 a.gif && "
        "convert -seed 9 -size 64x40 plasma:fractal -negate -colors 200 b.gif && "
        "convert -size 64x40 xc:black -fill white -draw 'rectangle 3,3 20,30' few.gif && ";
    struct Case {
        const char* name;
        std::string command;  // writes in.gif from the frames above
    } cases[] = {
        {"optimised", "gifsicle -O3 a.gif -o in.gif"},
        {"interlaced", "gifsicle -i a.gif -o in.gif"},
        {"recoloured to 8", "gifsicle --colors 8 a.gif -o in.gif"},
        // One table of 256 colours, but the first frame uses three: it is encoded with a
        // code size for its own few colours.
        {"small code size under a large table", "gifsicle few.gif a.gif -o in.gif"},
        {"two colours", "gifsicle --colors 2 b.gif -o in.gif"},
        {"optimised 64 colours interlaced", "gifsicle -O3 -i --colors 64 b.gif -o in.gif"},
        {"screen larger than the image", "gifsicle -S 100x70 a.gif -o in.gif"},
        {"cropped", "gifsicle --crop 5,7+30x20 a.gif -o in.gif"},
    };
    for (const auto& c : cases) {
        testsupport::temp_dir dir;
        ASSERT_EQ(testsupport::run_shell("cd " + quoted(dir.path) + " && " + frames + c.command), 0) << c.name;
        check_against_giflib(dir.path / "in.gif", c.name);
    }
    // The case above that matters most: a 256-colour table with code size byte 2.
    testsupport::temp_dir dir;
    // Builds that file again to confirm that gifsicle really gives it the intended form; otherwise
    // the case could pass without covering it.
    ASSERT_EQ(testsupport::run_shell("cd " + quoted(dir.path) + " && " + frames + "gifsicle few.gif a.gif -o in.gif"), 0);
    const std::string gif = read_file(dir.path / "in.gif");
    // Byte 10 holds the screen flags: 0x80 says that a global table follows, and 7 in the low
    // three bits gives it 2 to the power 8, or 256, entries.
    ASSERT_EQ(static_cast<uint8_t>(gif[10]) & 0x87, 0x87);
    // The signature takes 6 bytes and the screen descriptor 7, then come 256 colours of 3 bytes,
    // so the first block starts at 781.
    std::size_t at = 13 + 768;
    while (gif[at] == '!') {
        // Skips the '!' and the label; then each sub-block is its length byte plus that many
        // bytes, up to a zero length. A graphic control extension goes 2, then 1 + 4, then 1 for
        // the zero: 8 bytes.
        at += 2;
        while (gif[at] != 0) at += static_cast<uint8_t>(gif[at]) + 1u;
        ++at;
    }
    ASSERT_EQ(gif[at], ',');
    // The separator and four 16-bit fields fill offsets 0 to 8, so the image flags are at 9. With
    // no local table, the code size byte follows directly at 10.
    EXPECT_EQ(gif[at + 9] & 0x80, 0);
    EXPECT_EQ(gif[at + 10], 2);
#else
    PEER_LIBRARY_MISSING("libgif-dev");
#endif
}

}  // namespace
