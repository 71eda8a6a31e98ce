// pictorn -q: every failure with and without it (the same status and files, the error's
// text moved to standard error with a line naming the file and the reason), and quiet
// conversions that give the bitmap of a run without -q.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "gif_fixture.h"
#include "support/run_program.h"

namespace {

using testsupport::run_program;
namespace fs = std::filesystem;

std::vector<int> pattern(int w, int h, int colors) {
    std::vector<int> p;
    for (int i = 0; i < w * h; ++i) p.push_back((i * 3 + i / w) % colors);
    return p;
}

// A 5 x 2 image of 4 colours whose image data are `data` (code size byte onward).
std::string five_by_two(const std::string& data, const std::string& trailer = "") {
    fixture::gif_file g;
    g.screen_width = 5;
    g.screen_height = 2;
    g.flags = 0x81;
    g.global_table = fixture::color_table(2);
    g.width = 5;
    g.height = 2;
    g.image_data = data;
    g.trailer = trailer;
    return fixture::build(g);
}

std::string codes(int size_byte, const std::vector<std::pair<int, int>>& list) {
    return std::string(1, static_cast<char>(size_byte)) + fixture::sub_blocks(fixture::pack_codes(list));
}

TEST(PictornQuiet, FailuresTellTheirErrorOnStandardErrorWithTheNameAndReason) {
    const std::string gif = fixture::simple_gif(4, 3, 2, pattern(4, 3, 4));
    const std::string older = "an older bitmap";
    struct Case {
        const char* name;
        std::map<std::string, std::string> files;
        std::vector<std::string> names;  // the arguments after the options
        int status;
        std::string text;                // the error's own text
        std::string line;                // the line for scripts under -q
        std::string loud_text = "";      // the text as it stands without -q, when other lines part it
    } cases[] = {
        {"bad signature", {{"in.gif", "BMxyzw and more"}, {"out.bmp", older}}, {"in.gif", "out.bmp"}, 255,
         "Bad Signature [BMxyzw]\n", "pictorn: in.gif: not a GIF file\n"},
        {"shorter than a signature", {{"in.gif", "GIF8"}}, {"in.gif", "out.bmp"}, 255,
         "Bad Read - not equal to SIG_SIZE\n", "pictorn: in.gif: shorter than a GIF signature (6 bytes)\n"},
        {"a folder as the input", {}, {"sub", "out.bmp"}, 255, "Bad Read - not equal to SIG_SIZE\n",
         "pictorn: sub: Is a directory\n"},
        {"cut inside the screen descriptor", {{"in.gif", gif.substr(0, 9)}, {"out.bmp", older}},
         {"in.gif", "out.bmp"}, 255, "Bad Read - the file ends inside the screen descriptor\n",
         "pictorn: in.gif: the file ends inside the screen descriptor\n"},
        {"cut where the code size byte should be", {{"in.gif", five_by_two("")}, {"out.bmp", older}},
         {"in.gif", "out.bmp"}, 255, "Bad Read - the file ends inside the code size\n",
         "pictorn: in.gif: the file ends inside the code size\n"},
        {"damaged data", {{"in.gif", five_by_two(std::string("\x0C\x02\x8C\x0B\x00", 5))}}, {"in.gif", "out.bmp"}, 2,
         "error\nImage data end after 0 of 2 rows\n",
         "pictorn: in.gif: damaged image data; the bitmap holds what could be decoded\n"},
        // Two faults with a row between them: under -q no progress line parts them.
        {"damaged data, two faults",
         {{"in.gif", five_by_two(codes(2, {{4, 3}, {0, 3}, {7, 3}, {6, 3}, {7, 4}, {5, 4}}))}},
         {"in.gif", "out.bmp"}, 2, "error\nerror\nImage data end after 1 of 2 rows\n",
         "pictorn: in.gif: damaged image data; the bitmap holds what could be decoded\n",
         "error\nLine #0             \rerror\nImage data end after 1 of 2 rows\n"},
        {"missing input", {}, {"missing.gif", "out.bmp"}, 1, "Error opening missing.gif\n",
         "pictorn: missing.gif: No such file or directory\n"},
        {"output in a missing folder", {{"in.gif", gif}}, {"in.gif", "nodir/out.bmp"}, 1,
         "Error opening nodir/out.bmp\n", "pictorn: nodir/out.bmp: No such file or directory\n"},
        {"output a folder", {{"in.gif", gif}}, {"in.gif", "sub/"}, 1, "Error opening sub/\n",
         "pictorn: sub/: Is a directory\n"},
        {"output a GIF", {{"in.gif", gif}, {"out.gif", gif}}, {"in.gif", "out.gif"}, 1,
         "Error opening out.gif: would overwrite a GIF file\n", "pictorn: out.gif: would overwrite a GIF file\n"},
        {"output the input", {{"in.gif", gif}}, {"in.gif", "./sub/../in.gif"}, 1,
         "Error opening ./sub/../in.gif: same file as in.gif\n",
         "pictorn: ./sub/../in.gif: same file as in.gif\n"},
        {"full disk", {{"in.gif", gif}}, {"in.gif", "/dev/full"}, 1, "Error writing /dev/full\n",
         "pictorn: /dev/full: No space left on device\n"},
        {"one name", {{"in.gif", gif}}, {"in.gif"}, 1,
         "Usage: " + testsupport::program_path("pictorn") + " <infile> <outfile>\n",
         "pictorn: usage: pictorn [-q] <infile> <outfile>\n"},
    };
    const auto prepare = [](const fs::path& dir) { fs::create_directory(dir / "sub"); };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto loud = run_program("pictorn", {.args = c.names, .files = c.files, .prepare = prepare});
        EXPECT_EQ(loud.status, c.status);
        EXPECT_NE(loud.out.find(c.loud_text.empty() ? c.text : c.loud_text), std::string::npos) << loud.out;
        EXPECT_EQ(loud.err, "");

        std::vector<std::string> args = c.names;
        args.insert(args.begin(), "-q");
        const auto quiet = run_program("pictorn", {.args = args, .files = c.files, .prepare = prepare});
        EXPECT_EQ(quiet.status, c.status);
        EXPECT_EQ(quiet.out, "");
        EXPECT_EQ(quiet.err, c.text + c.line);
        EXPECT_EQ(quiet.files, loud.files);
    }
}

// An interlaced image that grows from 2 to 4 bits: every kind of message a run prints.
std::string full_gif() { return fixture::simple_gif(7, 9, 2, pattern(7, 9, 4), true); }

TEST(PictornQuiet, ConvertsSilentlyToTheBitmapOfALoudRun) {
    const std::string gif = full_gif();
    const auto loud = run_program("pictorn", {.args = {"in.gif", "out.bmp"}, .files = {{"in.gif", gif}}});
    ASSERT_EQ(loud.status, 0);
    ASSERT_NE(loud.out.find("Finished."), std::string::npos);
    const std::string bitmap = loud.files.at("out.bmp");
    ASSERT_TRUE(fixture::read_bitmap(bitmap).ok);

    const struct {
        std::vector<std::string> args;
        std::string stdin_bytes;
        bool piped;  // the bitmap on standard output
    } cases[] = {
        {{"-q", "in.gif", "out.bmp"}, "", false},
        {{"--quiet", "in.gif", "out.bmp"}, "", false},
        {{"-q", "in.gif", "-"}, "", true},
        {{"-q", "-", "-"}, gif, true},
        {{"-q", "--", "in.gif", "out.bmp"}, "", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args[1] + " " + c.args.back());
        const auto r = run_program("pictorn", {.args = c.args, .files = {{"in.gif", gif}}, .stdin_bytes = c.stdin_bytes});
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, "");
        if (c.piped) {
            EXPECT_EQ(r.out, bitmap);
            EXPECT_EQ(r.files.count("out.bmp"), 0u);
        } else {
            EXPECT_EQ(r.out, "");
            EXPECT_EQ(r.files.at("out.bmp"), bitmap);
        }
    }
}

// Options come only before the names: a file named -q is reached as ./-q (or after --),
// and a -q after the names is one of the ignored arguments.
TEST(PictornQuiet, OptionsComeBeforeTheNames) {
    const std::string gif = full_gif();
    const auto loud = run_program("pictorn", {.args = {"in.gif", "out.bmp"}, .files = {{"in.gif", gif}}});
    ASSERT_EQ(loud.status, 0);
    const struct {
        std::vector<std::string> args;
        std::string out;
    } cases[] = {
        {{"./-q", "out.bmp"}, loud.out},
        {{"--", "-q", "out.bmp"}, loud.out},
        {{"-q", "./-q", "out.bmp"}, ""},
        {{"-q", "out.bmp"}, ""},  // -q the option, out.bmp the input, and no output named
        {{"-q", "in.gif", "out.bmp", "-q"}, ""},
        {{"in.gif", "out.bmp", "-q"}, loud.out},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args[0] + " " + c.args[1]);
        const auto r = run_program("pictorn", {.args = c.args, .files = {{"-q", gif}, {"in.gif", gif}}});
        const bool converts = c.args.size() > 2 || c.args[0] != "-q";
        EXPECT_EQ(r.status, converts ? 0 : 1);
        EXPECT_EQ(r.out, c.out);
        if (converts) {
            EXPECT_EQ(r.files.at("out.bmp"), loud.files.at("out.bmp"));
        } else {
            EXPECT_EQ(r.files.count("out.bmp"), 0u);
        }
    }
}

}  // namespace
