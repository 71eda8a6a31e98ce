/*
 * Runs the pictorn program on GIFs built in memory and holds it to its exit status, its whole
 * standard output and the files left in its directory. A test builds the GIF with the fixture,
 * passes it through `convert` or `run_program`, assembles the expected text with `run_output` and
 * reads the bitmap back, often through `read_bitmap`. In the cases here status 0 is a finished run
 * or a help text, 1 a usage, open or write failure, 2 a bitmap kept although its data were damaged
 * or short, and 255 a file refused before any output was made. Each run gets its own files, so the
 * tests share constants and helpers but no state.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "gif_fixture.h"
#include "support/run_program.h"

namespace {

using testsupport::run_program;
namespace fs = std::filesystem;

// Opens the output of every run here that is given two file names, including those that then fail
// to open or read a file. Usage, help and version texts come without it.
const std::string banner = "\nPictorn 1.01\n";
// Closes a run that keeps its bitmap, with status 0 or 2. `FullDiskIsAnError` cuts this text off
// the end of the expected output by its length, so nothing may follow it in `run_output`.
const std::string finished = "Finished.        \n";

// The returned `files` are the directory after the run, as a map. Looking up out.bmp with [] when
// the program made none yields an empty string rather than an error, so tests that compare two
// runs first make sure that the reference is not empty or check the status.
testsupport::run_result convert(const std::string& gif) {
    return run_program("pictorn", {.args = {"in.gif", "out.bmp"}, .files = {{"in.gif", gif}}});
}

// `row` counts from 0 at the top of the finished picture, not in stored order, which matters for
// interlaced images. The carriage return without a newline lets the next message overwrite this
// one on a terminal, so the texts simply follow each other in the captured output.
std::string line(int row) { return "Line #" + std::to_string(row) + "             \r"; }

// Standard output of a run that decodes every row, in the given order.
std::string run_output(int screen_w, int screen_h, int bits, const std::vector<int>& rows,
                       const std::string& decoder_messages = "") {
    // A bitmap here has 1, 4 or 8 bits per pixel, so the table size is rounded up: 2 and 3 bits
    // become 4, and 5 to 7 become 8.
    const int depth = bits == 1 ? 1 : bits <= 4 ? 4 : 8;
    std::string s = banner + "Dimensions: " + std::to_string(screen_w) + " X " + std::to_string(screen_h) + " \n";
    // With 1, 4 or 8 bits nothing is rounded and the program prints no such line. With 3 bits it
    // reads "3 bits per pixel ==>> 4 bits per pixel."
    if (depth != bits) s += std::to_string(bits) + " bits per pixel ==>> " + std::to_string(depth) + " bits per pixel.\n";
    // The count follows the GIF's table, not the bitmap's: 3 bits give "8 colors." although the
    // bitmap's table then has 16 entries.
    s += std::to_string(1 << bits) + " colors.\n";
    s += "Initializing File...\rInitializing File...\r";
    for (int r : rows) s += line(r);
    return s + decoder_messages + finished;
}

// The row order of an image that is not interlaced. A height of 0 gives an empty list, and so no
// progress lines.
std::vector<int> sequential(int h) {
    std::vector<int> rows;
    for (int r = 0; r < h; ++r) rows.push_back(r);
    return rows;
}

// Repeatable test pixels below `colors`, top row first. For w 4, h 2 and 8 colours the rows are 0
// 5 2 7 and 5 2 7 4. If w or h is 0 the loop body does not run, so `i / w` cannot divide by zero.
std::vector<int> pattern(int w, int h, int colors) {
    std::vector<int> p;
    for (int i = 0; i < w * h; ++i) p.push_back((i * 5 + i / w) % colors);
    return p;
}

// Cuts a flat pixel list into the shape of `bitmap::rows`. `w` must be above 0 and divide the
// pixel count, because each row's end is taken `w` places on without a check against the end of
// the list.
std::vector<std::vector<int>> as_rows(const std::vector<int>& pixels, int w) {
    std::vector<std::vector<int>> rows;
    for (std::size_t at = 0; at < pixels.size(); at += static_cast<std::size_t>(w))
        rows.emplace_back(pixels.begin() + static_cast<long>(at), pixels.begin() + static_cast<long>(at) + w);
    return rows;
}

// The table `read_bitmap` should find, as 0xRRGGBB values, for a GIF table stored as red, green,
// blue. It has 2^depth entries however few the GIF supplies, and `gif_table` must hold at least
// one.
std::vector<uint32_t> table_entries(const std::string& gif_table, int depth) {
    std::vector<uint32_t> t;
    const std::size_t n = gif_table.size() / 3;
    for (std::size_t i = 0; i < (std::size_t{1} << depth); ++i) {
        // Entries past the end of the GIF's table repeat its entry 0. An 8-colour table at depth 4
        // fills entries 0 to 7 from the file and 8 to 15 with the first colour.
        const std::size_t from = i < n ? i : 0;
        // The step through uint8_t is needed where char is signed: 0xFF would otherwise widen to
        // 0xFFFFFFFF and spill over the other two colours once the three are combined.
        auto byte = [&](std::size_t k) { return static_cast<uint32_t>(static_cast<uint8_t>(gif_table[3 * from + k])); };
        t.push_back(byte(0) << 16 | byte(1) << 8 | byte(2));
    }
    return t;
}

// Too few names is an error, status 1, and the usage then shows the program's path as it was
// started, unlike the bare name that --help prints.
TEST(PictornRun, UsageWithoutTwoArguments) {
    for (const auto& args : {std::vector<std::string>{}, {"in.gif"}}) {
        auto r = run_program("pictorn", {.args = args, .files = {{"in.gif", "GIF89a"}}});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "Usage: " + testsupport::program_path("pictorn") + " <infile> <outfile>\n");
        // The one file is the input, so nothing was created.
        EXPECT_EQ(r.files.size(), 1u);
    }
}

// Asking for help is no error: status 0, no banner, and nothing on standard error. File names
// after the option do not start a conversion.
TEST(PictornRun, HelpAndVersionAmongTheOptions) {
    // The usage names the program without its folder; nothing is read or written.
    const std::string usage = "Usage: pictorn <infile> <outfile>\n";
    const std::string version = std::string("pictorn 1.01 (converters ") + CONVERTERS_VERSION + ")\n";
    const struct {
        std::vector<std::string> args;
        std::string out;
    } cases[] = {
        {{"--help"}, usage},
        {{"-h"}, usage},
        {{"--help", "in.gif", "out.bmp"}, usage},
        {{"--version"}, version},
        {{"--version", "in.gif", "out.bmp"}, version},
        // Among the options before the names, wherever it stands.
        {{"-q", "--help"}, usage},
        {{"--quiet", "--version", "in.gif", "out.bmp"}, version},
    };
    // The first argument labels a failure, so each case needs at least one.
    for (const auto& c : cases) {
        auto r = run_program("pictorn", {.args = c.args, .files = {{"in.gif", "GIF89a"}}});
        EXPECT_EQ(r.status, 0) << c.args[0];
        EXPECT_EQ(r.out, c.out) << c.args[0];
        EXPECT_EQ(r.err, "") << c.args[0];
        EXPECT_EQ(r.files.size(), 1u) << c.args[0];
    }
    // The banner of a run names the same version.
    EXPECT_EQ(banner, "\nPictorn 1.01\n");
}

// Whether input and output are the same file has to be judged by the file itself and not by its
// name: the cases reach in.gif through a symbolic link, a hard link, longer paths and an open
// descriptor. Opening the output for writing before that check would empty the input.
TEST(PictornRun, OpenFailuresLeaveTheInputAlone) {
    // in.gif must already be in place when this runs, since a hard link can be made only to an
    // existing file.
    auto prepare = [](const fs::path& dir) {
        fs::create_symlink("in.gif", dir / "alias");
        fs::create_hard_link(dir / "in.gif", dir / "hard.gif");
        // Serves two cases: as an output name that is a directory, and as a step in the path
        // ./sub/../in.gif.
        fs::create_directory(dir / "sub");
        // The program's own descriptor 3, its first file: the input.
        fs::create_symlink("/proc/self/fd/3", dir / "fd.bmp");
    };
    // A whole, valid GIF, so that opening is the one thing that can fail in these runs.
    const std::string gif = fixture::simple_gif(2, 2, 1, {0, 1, 1, 0});
    struct Case {
        std::vector<std::string> args;
        std::string tail;
        const char* created;  // a file that must not exist afterwards
    } cases[] = {
        {{"missing.gif", "out.bmp"}, "Error opening missing.gif\n", "out.bmp"},
        {{"in.gif", "nodir/out.bmp"}, "Error opening nodir/out.bmp\n", "nodir/out.bmp"},
        {{"in.gif", "sub"}, "Error opening sub\n", "out.bmp"},
        {{"in.gif", "in.gif"}, "Error opening in.gif: same file as in.gif\n", "out.bmp"},
        {{"in.gif", "alias"}, "Error opening alias: same file as in.gif\n", "out.bmp"},
        {{"in.gif", "hard.gif"}, "Error opening hard.gif: same file as in.gif\n", "out.bmp"},
        {{"in.gif", "./in.gif"}, "Error opening ./in.gif: same file as in.gif\n", "out.bmp"},
        {{"in.gif", "./sub/../in.gif"}, "Error opening ./sub/../in.gif: same file as in.gif\n", "out.bmp"},
        {{"in.gif", "/proc/self/fd/3"}, "Error opening /proc/self/fd/3: same file as in.gif\n", "out.bmp"},
        {{"in.gif", "fd.bmp"}, "Error opening fd.bmp: same file as in.gif\n", "out.bmp"},
    };
    for (const auto& c : cases) {
        auto r = run_program("pictorn", {.args = c.args, .files = {{"in.gif", gif}}, .prepare = prepare});
        EXPECT_EQ(r.status, 1) << c.tail;
        EXPECT_EQ(r.out, banner + c.tail);
        EXPECT_EQ(r.files["in.gif"], gif) << c.tail;
        // The hard link shares its bytes with in.gif, so a change made through either name would
        // show; a file put in the place of this name would differ as well.
        EXPECT_EQ(r.files["hard.gif"], gif) << c.tail;
        EXPECT_EQ(r.files.count(c.created), 0u) << c.tail;
    }
}

// A bitmap that cannot be written whole is reported, not finished.
TEST(PictornRun, FullDiskIsAnError) {
    // On Linux, writes to /dev/full fail for lack of space while opening it succeeds. The bitmap
    // would take 794 bytes of headers and table and 20 rows of 300 bytes.
    const std::string gif = fixture::simple_gif(300, 20, 8, pattern(300, 20, 256));
    auto r = run_program("pictorn", {.args = {"in.gif", "/dev/full"}, .files = {{"in.gif", gif}}});
    EXPECT_EQ(r.status, 1);
    const std::string expected = run_output(300, 20, 8, sequential(20));
    // All 20 progress lines still appear; the error message then stands where the closing line
    // would be.
    EXPECT_EQ(r.out, expected.substr(0, expected.size() - finished.size()) + "Error writing /dev/full\n");
}

// A file that is not a GIF ends the run before the output is made: an earlier file
// of that name keeps its bytes, and none is created. Bytes of the signature outside
// the printable range are shown as \xNN.
TEST(PictornRun, BadSignaturesCreateNoOutput) {
    // The signature is six bytes, and just those are shown: of the seven bytes G, I, NUL, F, 8, 9,
    // a the last is left out. A backslash is printable and so appears as it is, not escaped.
    // Inputs holding a NUL need an explicit length, or the string would end there.
    struct Case {
        std::string input;
        std::string tail;
    } cases[] = {
        {"", "Bad Read - not equal to SIG_SIZE\n"},
        {"GIF8", "Bad Read - not equal to SIG_SIZE\n"},
        {"GIF89", "Bad Read - not equal to SIG_SIZE\n"},
        {"BMxyzw and more", "Bad Signature [BMxyzw]\n"},
        {"gif89a", "Bad Signature [gif89a]\n"},
        {std::string("GI\0F89a", 7), "Bad Signature [GI\\x00F89]\n"},
        {"\x1B[2J\r\n", "Bad Signature [\\x1B[2J\\x0D\\x0A]\n"},
        {"\x7F\x80\xFF \\~", "Bad Signature [\\x7F\\x80\\xFF \\~]\n"},
    };
    for (const auto& c : cases) {
        for (const bool existing : {false, true}) {
            std::map<std::string, std::string> files = {{"in.gif", c.input}};
            if (existing) files["out.bmp"] = "an older bitmap";
            auto r = run_program("pictorn", {.args = {"in.gif", "out.bmp"}, .files = files});
            EXPECT_EQ(r.status, 255) << c.tail;
            EXPECT_EQ(r.out, banner + c.tail);
            // Comparing the whole directory covers several things at once: the input is unchanged,
            // an older bitmap keeps its bytes, no new one appears and no temporary file is left.
            EXPECT_EQ(r.files, files) << c.tail;
        }
    }
}

TEST(PictornRun, AnyVersionAfterGifIsAccepted) {
    // Three characters after "GIF" are replaced below; `substr(6)` keeps everything from the
    // screen descriptor on, so the runs differ in the version alone.
    const std::string gif = fixture::simple_gif(3, 2, 2, {0, 1, 2, 3, 2, 1});
    const std::string reference = convert(gif).files["out.bmp"];
    // Without this, a program that wrote no bitmap at all would match itself, empty string against
    // empty string.
    ASSERT_FALSE(reference.empty());
    for (const char* version : {"87a", "89a", "abc"}) {
        auto r = convert("GIF" + std::string(version) + gif.substr(6));
        EXPECT_EQ(r.status, 0) << version;
        EXPECT_EQ(r.out, run_output(3, 2, 2, sequential(2))) << version;
        EXPECT_EQ(r.files["out.bmp"], reference) << version;
    }
}

TEST(PictornRun, TwoColourImageByteForByte) {
    auto r = convert(fixture::simple_gif(3, 2, 1, {1, 0, 1, 0, 1, 1}));
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, run_output(3, 2, 1, {0, 1}));
    const std::string table = fixture::color_table(1);  // red, green, blue per entry
    // File size 0x28 is 40: 14 bytes of file header, 12 of info header, 6 of table and 8 of
    // pixels. The pixels start at 0x20, which is 32. Then come the info header's own size 12,
    // width 3, height 2, one plane and one bit per pixel. The length 26 is needed because the
    // literal contains zero bytes.
    std::string expected("BM\x28\x00\x00\x00\x00\x00\x00\x00\x20\x00\x00\x00"
                         "\x0C\x00\x00\x00\x03\x00\x02\x00\x01\x00\x01\x00", 26);
    // The bitmap stores blue, green, red, the reverse of the GIF. Entry 0, (1, 255, 0), becomes 00
    // FF 01.
    for (std::size_t i = 0; i < 2; ++i) expected += {table[3 * i + 2], table[3 * i + 1], table[3 * i]};
    // Rows are stored bottom first, leftmost pixel in the highest bit, each padded to four bytes.
    // The lower row 0 1 1 gives binary 011 and so 0x60; the upper row 1 0 1 gives 0xA0.
    expected += std::string("\x60\x00\x00\x00\xA0\x00\x00\x00", 8);
    EXPECT_EQ(r.files["out.bmp"], expected);
}

TEST(PictornRun, DepthAndColourCountFollowTheTableSize) {
    for (int bits = 1; bits <= 8; ++bits) {
        SCOPED_TRACE(std::to_string(bits) + " bits");
        // Seven pixels fill no row evenly at any depth: one bit is left over at 1 bit per pixel,
        // half a byte at 4 and one padding byte at 8.
        const int w = 7, h = 3;
        const auto pixels = pattern(w, h, 1 << bits);
        auto r = convert(fixture::simple_gif(w, h, bits, pixels));
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, run_output(w, h, bits, sequential(h)));
        auto bmp = fixture::read_bitmap(r.files["out.bmp"]);
        ASSERT_TRUE(bmp.ok) << bmp.why;
        const int depth = bits == 1 ? 1 : bits <= 4 ? 4 : 8;
        EXPECT_EQ(bmp.cBitCount, depth);
        // 26 bytes of headers and three per table entry: 32 at depth 1, 74 at depth 4 and 794 at
        // depth 8.
        EXPECT_EQ(bmp.offBits, 26u + 3u * (1u << depth));
        EXPECT_EQ(bmp.cbSize, r.files["out.bmp"].size());
        EXPECT_EQ(bmp.table, table_entries(fixture::color_table(bits), depth));
        EXPECT_EQ(bmp.rows, as_rows(pixels, w));
    }
}

// The bitmap takes the size of the image, 3 x 2, while the "Dimensions" line reports the screen,
// 10 x 12. The image's offset on the screen, 2 and 3, has no effect.
TEST(PictornRun, ImageSizeDiffersFromTheScreen) {
    fixture::gif_file g;
    g.screen_width = 10;
    g.screen_height = 12;
    g.flags = 0x81;
    g.global_table = fixture::color_table(2);
    g.left = 2;
    g.top = 3;
    g.width = 3;
    g.height = 2;
    const std::vector<int> pixels = {3, 2, 1, 0, 1, 2};
    g.image_data = fixture::literal_image_data(2, pixels);
    auto r = convert(fixture::build(g));
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, run_output(10, 12, 2, {0, 1}));
    auto bmp = fixture::read_bitmap(r.files["out.bmp"]);
    ASSERT_TRUE(bmp.ok) << bmp.why;
    EXPECT_EQ(bmp.cx, 3);
    EXPECT_EQ(bmp.cy, 2);
    // Four colours are stored at 4 bits, so headers and 16 entries take 26 + 48 = 74 bytes. Three
    // pixels need two bytes, padded to four per row.
    EXPECT_EQ(bmp.cbSize, 74u + 2 * 4);
    EXPECT_EQ(r.files["out.bmp"].size(), 74u + 2 * 4);
    EXPECT_EQ(bmp.rows, as_rows(pixels, 3));
}

TEST(PictornRun, ThirdArgumentIsIgnored) {
    const std::string gif = fixture::simple_gif(2, 1, 1, {1, 0});
    auto r = run_program("pictorn", {.args = {"in.gif", "out.bmp", "extra"}, .files = {{"in.gif", gif}}});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, run_output(2, 1, 1, {0}));
    EXPECT_EQ(r.files["out.bmp"], convert(gif).files["out.bmp"]);
    EXPECT_EQ(r.files.count("extra"), 0u);
}

// Extension blocks, a second image and a trailer around the first image change nothing.
TEST(PictornRun, OnlyTheFirstImageCounts) {
    const int w = 5, h = 4;
    const auto pixels = pattern(w, h, 16);
    fixture::gif_file g;
    g.screen_width = w;
    g.screen_height = h;
    g.flags = 0x83;
    g.global_table = fixture::color_table(4);
    g.width = w;
    g.height = h;
    g.image_data = fixture::literal_image_data(4, pixels);
    const std::string plain = fixture::build(g);
    const std::string reference = convert(plain).files["out.bmp"];
    // The cases below are compared with this bitmap alone, so it must itself be shown to be right
    // first.
    auto bmp = fixture::read_bitmap(reference);
    ASSERT_TRUE(bmp.ok) << bmp.why;
    ASSERT_EQ(bmp.rows, as_rows(pixels, w));

    const std::string gce = fixture::extension(0xF9, std::string("\x01\x0A\x00\x03", 4));
    // The text has 312 bytes, more than the 255 a sub-block can hold, so skipping it means
    // following the chain of lengths: 255, then 57, then the terminator.
    const std::string comment = fixture::extension(0xFE, "made by hand" + std::string(300, '.'));
    const std::string app = fixture::extension(0xFF, "NETSCAPE2.0" + std::string("\x03\x01\x00\x00", 4));
    const std::string text = fixture::extension(0x01, std::string(12, '\0') + "hi");
    // An image descriptor at 0, 0 of 5 x 4 without a local table, then 20 pixels of colour 9. It
    // has the size of the first image, so decoding it over the first would change the pixels but
    // not the file's length.
    const std::string second = std::string(",\0\0\0\0\x05\0\x04\0\0", 10) +
                               fixture::literal_image_data(4, std::vector<int>(20, 9));
    struct Case {
        const char* name;
        std::string extensions;
        std::string after;
    } cases[] = {
        {"graphic control", gce, ""},
        {"comment over two sub-blocks", comment, ""},
        {"every kind, twice", app + gce + comment + text + app + gce, ""},
        {"empty extension", std::string("!\xF9\0", 3), ""},
        {"second image", gce, gce + second},
    };
    for (const auto& c : cases) {
        g.extensions = c.extensions;
        // `build` writes the trailer field directly after the image data, which makes it the place
        // for blocks that follow the first image.
        g.trailer = c.after + ";";
        auto r = convert(fixture::build(g));
        EXPECT_EQ(r.status, 0) << c.name;
        EXPECT_EQ(r.out, run_output(w, h, 4, sequential(h))) << c.name;
        EXPECT_EQ(r.files["out.bmp"], reference) << c.name;
    }
}

TEST(PictornRun, LocalColourTableTakesThePlaceOfTheGlobalOne) {
    const int w = 4, h = 2;
    const auto pixels = pattern(w, h, 8);
    // In the last case the flags lack 0x80, so there is no global table, although their low bits 7
    // would stand for 256 colours.
    struct Case {
        const char* name;
        int flags;
        std::string global;
    } cases[] = {
        {"after a 2-colour global table", 0x80, fixture::color_table(1)},
        {"after a 256-colour global table", 0x87, fixture::color_table(8)},
        {"without a global table", 0x07, ""},
    };
    std::string local = fixture::color_table(3);
    for (char& c : local) c = static_cast<char>(c ^ 0x5A);  // unlike any global table here
    for (const auto& c : cases) {
        fixture::gif_file g;
        g.screen_width = w;
        g.screen_height = h;
        g.flags = c.flags;
        g.global_table = c.global;
        g.width = w;
        g.height = h;
        // 0x80 announces a local table and the low bits 2 give its size, 2^(2+1) = 8 colours.
        g.iflags = 0x82;
        g.local_table = local;
        g.image_data = fixture::literal_image_data(3, pixels);
        auto r = convert(fixture::build(g));
        EXPECT_EQ(r.status, 0) << c.name;
        // The messages take their bits and colours from the local table too: 3 bits and 8 colours,
        // even after a global table of 256.
        EXPECT_EQ(r.out, run_output(w, h, 3, sequential(h))) << c.name;
        auto bmp = fixture::read_bitmap(r.files["out.bmp"]);
        ASSERT_TRUE(bmp.ok) << bmp.why;
        EXPECT_EQ(bmp.cBitCount, 4) << c.name;
        EXPECT_EQ(bmp.table, table_entries(local, 4)) << c.name;
        EXPECT_EQ(bmp.rows, as_rows(pixels, w)) << c.name;
    }
}

TEST(PictornRun, NoColourTableGivesAGreyRamp) {
    for (int bits : {1, 2, 3, 8}) {
        SCOPED_TRACE(std::to_string(bits) + " bits");
        const int w = 6, h = 2;
        const auto pixels = pattern(w, h, 1 << bits);
        fixture::gif_file g;
        g.screen_width = w;
        g.screen_height = h;
        // Without 0x80 the file holds no table, yet the low bits still set the number of colours
        // and with it the depth.
        g.flags = bits - 1;
        g.width = w;
        g.height = h;
        // GIF image data start at a code size of 2 even for two colours, hence the lower bound.
        g.image_data = fixture::literal_image_data(bits < 2 ? 2 : bits, pixels);
        auto r = convert(fixture::build(g));
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, run_output(w, h, bits, sequential(h)));
        auto bmp = fixture::read_bitmap(r.files["out.bmp"]);
        ASSERT_TRUE(bmp.ok) << bmp.why;
        std::string ramp;
        const int last = (1 << bits) - 1;
        // Spreads the greys evenly from 0 to 255, rounding down: 0, 85, 170, 255 for 2 bits, and
        // 0, 36, 72, 109 and so on for 3. The last index has to give exactly 255, so the division
        // is by `last` and not by the number of colours.
        for (int i = 0; i <= last; ++i) ramp += std::string(3, static_cast<char>(i * 255 / last));
        EXPECT_EQ(bmp.table, table_entries(ramp, bmp.cBitCount));
        EXPECT_EQ(bmp.cbSize, r.files["out.bmp"].size());
        EXPECT_EQ(bmp.rows, as_rows(pixels, w));
    }
}

// Either side being 0 leaves no pixels to decode. The header still records both sides as the GIF
// gives them, so a 0 x 5 image keeps its height of 5.
TEST(PictornRun, EmptyImagesWriteHeaderAndTableOnly) {
    struct Case {
        int width, height;
    } cases[] = {{0, 5}, {5, 0}, {0, 0}};
    for (const auto& c : cases) {
        fixture::gif_file g;
        g.screen_width = 5;
        g.screen_height = 5;
        g.flags = 0x80;
        g.global_table = fixture::color_table(1);
        g.width = c.width;
        g.height = c.height;
        g.image_data = std::string("\x02\x02\x8C\x0B\x00", 5);  // three pixels, never asked for
        auto r = convert(fixture::build(g));
        EXPECT_EQ(r.status, 0) << c.width << " x " << c.height;
        EXPECT_EQ(r.out, run_output(5, 5, 1, {})) << c.width << " x " << c.height;
        const std::string& bmp = r.files["out.bmp"];
        // 26 bytes of headers and two table entries of three bytes.
        ASSERT_EQ(bmp.size(), 32u) << c.width << " x " << c.height;
        EXPECT_EQ(fixture::le32(bmp, 2), 32u);
        EXPECT_EQ(fixture::le16(bmp, 18), c.width);
        EXPECT_EQ(fixture::le16(bmp, 20), c.height);
    }
}

// Every cut of a few GIFs up to their first data byte. A file that ends before its image
// data begin is refused (255) and leaves an earlier destination as it was, or none; a
// file that ends where a block should begin ends inside the image descriptor. Cut just
// after the code size byte, the image data end before the first row: the bitmap is kept
// (2).
TEST(PictornRun, FilesCutBeforeTheImageDataAreRefused) {
    struct Case {
        const char* name;
        int bits;
        bool global, local;
        std::vector<std::string> extensions;
    } cases[] = {
        {"2 colours, global table", 1, true, false, {}},
        {"256 colours, global table, two extensions", 8, true, false,
         {fixture::extension(0xF9, std::string("\x01\x0A\x00\x03", 4)), fixture::extension(0xFE, std::string(300, 'c'))}},
        {"8 colours, local table only, an extension", 3, false, true, {fixture::extension(0xFE, "hi")}},
        {"4 colours, no colour table", 2, false, false, {}},
    };
    for (const auto& c : cases) {
        const int w = 3, h = 2;
        fixture::gif_file g;
        g.screen_width = w;
        g.screen_height = h;
        g.flags = (c.global ? 0x80 : 0) | (c.bits - 1);
        if (c.global) g.global_table = fixture::color_table(c.bits);
        for (const std::string& e : c.extensions) g.extensions += e;
        g.width = w;
        g.height = h;
        g.iflags = c.local ? 0x80 | (c.bits - 1) : 0;
        if (c.local) g.local_table = fixture::color_table(c.bits);
        g.image_data = fixture::literal_image_data(c.bits < 2 ? 2 : c.bits, pattern(w, h, 1 << c.bits));
        const std::string gif = fixture::build(g);

        // Where each part begins, in file order, and the first byte of each extension.
        const std::size_t table_at = 13, extensions_at = table_at + g.global_table.size();
        // The parts before it are the 6-byte signature and the 7-byte screen descriptor, 13 in
        // all, then the global table and the extensions. For the first case that is 13 + 6 = 19.
        const std::size_t descriptor_at = extensions_at + g.extensions.size();
        // The descriptor takes 10 bytes with its introducing comma, and a local table follows it
        // directly.
        const std::size_t code_size_at = descriptor_at + 10 + g.local_table.size();
        std::vector<std::size_t> extension_starts;
        // The step adds the size of the extension just recorded and moves on to the next, so `at`
        // is the offset where each one starts.
        for (std::size_t at = extensions_at, i = 0; i < c.extensions.size(); at += c.extensions[i++].size())
            extension_starts.push_back(at);
        // `k` is the number of bytes kept and so the offset of the first missing one. A cut
        // exactly where an extension would start leaves no sign of what should follow, and the
        // program names the image descriptor; one byte further in, it names the extension. A cut
        // inside a local table also counts as the image descriptor.
        auto part_at = [&](std::size_t k) -> std::string {
            if (k < table_at) return "screen descriptor";
            if (k < extensions_at) return "colour table";
            if (k < descriptor_at)
                return std::count(extension_starts.begin(), extension_starts.end(), k) != 0 ? "image descriptor"
                                                                                             : "extension";
            if (k < code_size_at) return "image descriptor";
            return "code size";
        };
        // The size is printed as soon as the screen descriptor has been read, so it precedes the
        // message for each refused cut from byte 13 on.
        const std::string dimensions = banner + "Dimensions: 3 X 2 \n";
        for (std::size_t k = 0; k <= code_size_at + 1; ++k) {
            for (const bool existing : {false, true}) {
                SCOPED_TRACE(std::string(c.name) + ", cut at " + std::to_string(k) + (existing ? ", destination there" : ""));
                std::map<std::string, std::string> files = {{"in.gif", gif.substr(0, k)}};
                if (existing) files["out.bmp"] = "an older bitmap";
                auto r = run_program("pictorn", {.args = {"in.gif", "out.bmp"}, .files = files});
                // With the code size byte present the program goes on to make the output, so an
                // older out.bmp is replaced here and in no shorter cut.
                if (k == code_size_at + 1) {
                    EXPECT_EQ(r.status, 2);
                    EXPECT_NE(r.out.find("Image data end after 0 of 2 rows\n" + finished), std::string::npos) << r.out;
                    EXPECT_EQ(fixture::le32(r.files["out.bmp"], 2), r.files["out.bmp"].size());
                    continue;
                }
                EXPECT_EQ(r.status, 255);
                if (k < 6) {
                    EXPECT_EQ(r.out, banner + "Bad Read - not equal to SIG_SIZE\n");
                } else if (k < table_at) {
                    EXPECT_EQ(r.out, banner + "Bad Read - the file ends inside the screen descriptor\n");
                } else {
                    EXPECT_EQ(r.out, dimensions + "Bad Read - the file ends inside the " + part_at(k) + "\n");
                }
                // Holds for both runs of a cut: the older bitmap stays as it was, or no out.bmp
                // exists.
                EXPECT_EQ(r.files, files);
            }
        }
    }
}

// An image without pixels needs no image data: a file that ends after its image
// descriptor is whole.
TEST(PictornRun, EmptyImageEndingAfterItsDescriptor) {
    for (const auto& [width, height] : {std::pair{0, 2}, std::pair{3, 0}}) {
        fixture::gif_file g;
        g.screen_width = 3;
        g.screen_height = 2;
        g.flags = 0x80;
        g.global_table = fixture::color_table(1);
        g.width = width;
        g.height = height;
        // With no image data set either, the file stops right behind the descriptor. The same cut
        // with a 3 x 2 image is refused in the test above.
        g.trailer = "";
        auto r = convert(fixture::build(g));
        EXPECT_EQ(r.status, 0) << width << " x " << height;
        EXPECT_EQ(r.out, run_output(3, 2, 1, {})) << width << " x " << height;
        EXPECT_EQ(r.files["out.bmp"].size(), 32u) << width << " x " << height;
    }
}

// Damaged image data: the decoder says "error" or the data end before the last row,
// the run still finishes with the bitmap of what was decoded, and ends with 2. Rows
// that the data do not complete keep their zero bytes, and the file is as long as its
// header says.
TEST(PictornRun, DamagedDataStillFinishes) {
    const int w = 5, h = 2;
    // Adds nothing to the codes it is given: the end code is present just where a case lists it.
    auto codes = [](int size_byte, const std::vector<std::pair<int, int>>& list) {
        std::string s(1, static_cast<char>(size_byte));
        s.append(fixture::sub_blocks(fixture::pack_codes(list)));
        return s;
    };
    const std::vector<int> good = {1, 2, 3, 0, 1, 2, 2, 2, 1, 0};
    const std::string error = "error\n";
    // "error" and an early end are independent, and either one gives status 2. Code size 9 is
    // reported but both rows decode, so no early message follows. The stream without an end code
    // prints no "error" but stops after one row. Its repeated clear codes keep the codes 3 bits
    // wide throughout.
    struct Case {
        const char* name;
        std::string data;
        int rows_done;
        std::string events;        // progress lines and messages, in the order they happen
        std::vector<int> top_row;  // when a row completes
    } cases[] = {
        {"code size byte 12", std::string("\x0C\x02\x8C\x0B\x00", 5), 0, error, {}},
        {"code size byte 9", fixture::literal_image_data(9, good), 2, error + line(0) + line(1), {1, 2, 3, 0, 1}},
        {"sub-block longer than the file", std::string("\x02\x03\x8C\x0B", 4), 0, error, {}},
        {"ends after five pixels without an end code",
         codes(2, {{4, 3}, {1, 3}, {2, 3}, {4, 3}, {3, 3}, {0, 3}, {4, 3}, {1, 3}}), 1, line(0), {1, 2, 3, 0, 1}},
        // Clear, 0, then 7 beyond the table (0, 0), then 6, which sets entry 7 to point
        // at itself; the code 7 that follows can only be walked until the stack is full.
        {"self-referring chain", codes(2, {{4, 3}, {0, 3}, {7, 3}, {6, 3}, {7, 4}, {5, 4}}), 1,
         error + line(0) + error, {0, 0, 0, 0, 0}},
        {"code beyond the table", codes(2, {{4, 3}, {1, 3}, {7, 3}, {2, 3}, {1, 4}, {5, 4}}), 1, error + line(0),
         {1, 0, 0, 2, 1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fixture::gif_file g;
        g.screen_width = w;
        g.screen_height = h;
        g.flags = 0x81;
        g.global_table = fixture::color_table(2);
        g.width = w;
        g.height = h;
        g.image_data = c.data;
        g.trailer = "";
        auto r = convert(fixture::build(g));
        EXPECT_EQ(r.status, 2);
        // Printed after the progress lines and decoder messages and just before the closing line,
        // and left out when both rows were completed.
        const std::string early =
            c.rows_done < h ? "Image data end after " + std::to_string(c.rows_done) + " of 2 rows\n" : "";
        EXPECT_EQ(r.out, banner + "Dimensions: 5 X 2 \n2 bits per pixel ==>> 4 bits per pixel.\n4 colors.\n"
                             "Initializing File...\rInitializing File...\r" + c.events + early + finished);
        const std::string& file = r.files["out.bmp"];
        // Headers and 16 entries take 74 bytes; five pixels at 4 bits take three bytes, padded to
        // four.
        const std::size_t off = 74, row = 4;
        ASSERT_EQ(file.size(), off + 2 * row);
        EXPECT_EQ(fixture::le32(file, 2), file.size());
        if (c.rows_done == 0) {
            // Pixels of an unfinished row do not reach the file: the overlong sub-block still
            // yields three pixels of colour 1, yet both rows stay zero.
            EXPECT_EQ(file.substr(off), std::string(2 * row, '\0'));
        } else {
            auto bmp = fixture::read_bitmap(file);
            ASSERT_TRUE(bmp.ok) << bmp.why;
            EXPECT_EQ(bmp.rows[0], c.top_row);
            if (c.rows_done == 1) {
                // Bitmap rows run from the bottom up, so the missing second row is the first one
                // in the file.
                EXPECT_EQ(file.substr(off, row), std::string(row, '\0'));
            }
        }
    }
}

TEST(PictornRun, InterlacedRowsReportAndLandInPlace) {
    const int w = 3, h = 10;
    const auto pixels = pattern(w, h, 4);
    auto r = convert(fixture::simple_gif(w, h, 2, pixels, true));
    EXPECT_EQ(r.status, 0);
    // Interlaced passes for 10 rows: every eighth from 0 gives 0 and 8, every eighth from 4 gives
    // 4, every fourth from 2 gives 2 and 6, and the odd rows come last. Each line names the row's
    // final place in the picture.
    EXPECT_EQ(r.out, run_output(w, h, 2, {0, 8, 4, 2, 6, 1, 3, 5, 7, 9}));
    auto bmp = fixture::read_bitmap(r.files["out.bmp"]);
    ASSERT_TRUE(bmp.ok) << bmp.why;
    EXPECT_EQ(bmp.rows, as_rows(pixels, w));
}

TEST(PictornRun, PixelsAfterTheLastRowAreDropped) {
    for (bool interlaced : {false, true}) {
        const int w = 4, h = 3;
        auto pixels = pattern(w, h, 4);
        // `pixels` stays in picture order for the final check, while `stored` holds the order in
        // the file. For three interlaced rows that is 0, 2, 1.
        std::vector<int> stored = pixels;
        if (interlaced) {
            stored.clear();
            for (int row : fixture::interlaced_row_order(h))
                stored.insert(stored.end(), pixels.begin() + row * w, pixels.begin() + (row + 1) * w);
        }
        // Fifty pixels are more than twelve further rows of four. Dropping them is no fault: the
        // status stays 0 and no message appears.
        stored.insert(stored.end(), 50, 3);
        fixture::gif_file g;
        g.screen_width = w;
        g.screen_height = h;
        g.flags = 0x81;
        g.global_table = fixture::color_table(2);
        g.width = w;
        g.height = h;
        g.iflags = interlaced ? 0x40 : 0;
        g.image_data = fixture::literal_image_data(2, stored);
        auto r = convert(fixture::build(g));
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, run_output(w, h, 2, interlaced ? std::vector<int>{0, 2, 1} : sequential(h)));
        // 74 bytes of headers and table and three rows of four bytes, so the extra pixels have not
        // lengthened the file.
        EXPECT_EQ(r.files["out.bmp"].size(), 74u + 3 * 4);
        auto bmp = fixture::read_bitmap(r.files["out.bmp"]);
        ASSERT_TRUE(bmp.ok) << bmp.why;
        EXPECT_EQ(bmp.rows, as_rows(pixels, w)) << interlaced;
    }
}

TEST(PictornRun, WidestRowsDoNotWrap) {
    // The largest width a GIF's 16-bit field can hold. Padded to a multiple of four, the row takes
    // 65536 bytes, which no longer fits in 16 bits and would wrap to 0 there.
    const int w = 65535;
    auto pixels = pattern(w, 1, 256);
    auto r = convert(fixture::simple_gif(w, 1, 8, pixels));
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, run_output(w, 1, 8, {0}));
    auto bmp = fixture::read_bitmap(r.files["out.bmp"]);
    ASSERT_TRUE(bmp.ok) << bmp.why;
    EXPECT_EQ(bmp.cbSize, 794u + 65536u);
    EXPECT_EQ(r.files["out.bmp"].size(), 794u + 65536u);
    // With 65535 pixels in a row of 65536 bytes, the last byte of the file is the one padding
    // byte, and it must be zero.
    EXPECT_EQ(r.files["out.bmp"].back(), '\0');
    EXPECT_EQ(bmp.rows[0], pixels);
}

}  // namespace
