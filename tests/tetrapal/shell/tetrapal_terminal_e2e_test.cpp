// tetrapal on a terminal against the same runs into a file: the file form keeps its
// bytes; the terminal form differs only in the row counter, a line end after the last
// line and the notes of switch values replaced, and writes the same GIF.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "e2e_support.h"
#include "support/run_program.h"
#include "support/terminal.h"
#include "tga_fixture.h"

namespace {

using testsupport::run_program;
using testsupport::run_result;
namespace fs = std::filesystem;

using tetrafix::banner;
using tetrafix::counter;

struct terminal_run {
    std::string shown;
    int status = -1;
    std::string gif;  // empty when no output was left
};

// The switches, then pic.tga and out.gif as absolute paths (when `tga` is not empty),
// on a pseudo-terminal.
terminal_run on_terminal(const std::string& tga, const std::vector<std::string>& switches)
{
    const testsupport::temp_dir dir;
    std::vector<std::string> args = switches;
    if (!tga.empty()) {
        testsupport::write_file(dir.path / "pic.tga", tga);
        args.push_back((dir.path / "pic.tga").string());
        args.push_back((dir.path / "out.gif").string());
    }
    const testsupport::terminal_result r = testsupport::run_on_terminal("tetrapal", args, {});
    terminal_run t{r.shown, r.status, ""};
    if (fs::exists(dir.path / "out.gif")) t.gif = testsupport::read_file(dir.path / "out.gif");
    return t;
}

// The same run with standard output and error collected as files.
run_result in_files(const std::string& tga, const std::vector<std::string>& switches)
{
    std::vector<std::string> args = switches;
    if (tga.empty()) return run_program("tetrapal", {.args = args});
    args.push_back("pic.tga");
    args.push_back("out.gif");
    return run_program("tetrapal", {.args = args, .files = {{"pic.tga", tga}}});
}

std::string gif_of(const run_result& r)
{
    const auto it = r.files.find("out.gif");
    return it == r.files.end() ? "" : it->second;
}

std::string replace_all(std::string s, const std::string& from, const std::string& to)
{
    for (std::size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size())) {
        s.replace(at, from.size(), to);
    }
    return s;
}

// What a terminal shows after these bytes: a backspace moves one place left, a
// carriage return to the start of the line, other characters overwrite.
std::vector<std::string> screen(const std::string& bytes)
{
    std::vector<std::string> lines(1);
    std::size_t col = 0;
    for (const char ch : bytes) {
        std::string& line = lines.back();
        if (ch == '\n') {
            lines.emplace_back();
            col = 0;
        } else if (ch == '\r') {
            col = 0;
        } else if (ch == '\b') {
            if (col > 0) --col;
        } else {
            if (col < line.size()) line[col] = ch;
            else line.push_back(ch);
            ++col;
        }
    }
    return lines;
}

// The terminal's row counter: each count as wide as the row count (at least three
// places), then one backspace per place.
std::string terminal_counter(int width, int height)
{
    const int per_block = 65520 / (3 * width);
    const std::size_t places = std::max<std::size_t>(3, std::to_string(height).size());
    std::string s;
    for (int left = height; left > 0; left -= per_block) {
        const std::string n = std::to_string(left);
        s += std::string(places - n.size(), ' ') + n + std::string(places, '\b');
    }
    return s;
}

TEST(TetrapalTerminal, RowCounterLeavesNoDigitsBehind)
{
    struct Case {
        int width, height;
        std::vector<std::string> switches;
    } cases[] = {
        {6, 5, {"-n64"}},           // one block, three places: both forms alike
        {30, 1000, {"-n64"}},       // 1000, then 272
        {640, 1024, {"-n64"}},      // 34 rows a block: 1024 down to 14
        {30, 1000, {}},             // the census counts down as well
    };
    for (const Case& c : cases) {
        const std::string tga = tetrafix::tga_bytes(tetrafix::test_image(c.width, c.height, 3), true);
        const run_result file = in_files(tga, c.switches);
        const terminal_run term = on_terminal(tga, c.switches);
        const std::string plain = counter(c.width, c.height);
        ASSERT_EQ(file.status, 0) << c.height;
        ASSERT_NE(file.out.find(plain), std::string::npos) << "the file form keeps its counter";
        EXPECT_EQ(file.err, "");

        EXPECT_EQ(term.status, 0) << c.height;
        EXPECT_EQ(term.shown, replace_all(file.out, plain, terminal_counter(c.width, c.height)) + "\n")
            << c.width << "x" << c.height;
        // On the screen the counter is gone once the next line's text is written.
        EXPECT_EQ(screen(term.shown), screen(replace_all(file.out, plain, "") + "\n")) << c.height;
        EXPECT_EQ(term.gif, gif_of(file)) << c.height;
        EXPECT_FALSE(term.gif.empty());
    }
}

// Each replaced value is noted on standard error, on a terminal or not, saying what
// the program does with it; an unknown switch is named there too.
TEST(TetrapalTerminal, NotesOfReplacedValuesAndTheLastLineEnd)
{
    const std::string tga = tetrafix::tga_bytes(tetrafix::test_image(6, 5, 4), true);
    struct Case {
        std::vector<std::string> switches;
        bool with_files;
        std::string notes;
        bool line_end_added;
        std::string unknown = "";  // the line naming an unknown switch
    } cases[] = {
        {{"-n16", "-e99", "-o40", "-cd70", "-c200", "-m70000", "-i5", "-r9", "-a20", "-o5"}, true,
         "-n16 is outside 64..256; using 256\n-e99 is outside 8..50; using 20\n"
         "-o40 is outside 10..30; using 30\n-cd70 is outside 0..64; using 0\n"
         "-c200 (the lite limit, read from \"00\") is outside 191..255; using 255\n"
         "-m70000 is outside 1..32000; using 200\n"
         "-i5 is outside 10..30; using 10\n-r9 is outside 0..4; using 3\n"
         "-a20 is outside 50..400; using 100\n-o5 is outside 10..30; using 10\n",
         true},
        {{"-w443", "-w0a1", "-w44", "-n64"}, true,
         "-w443 adds up to more than 10; using 231\n"
         "-w0a1 has digits outside 1..8, each kept to 1..8; using 181\n"
         "-w44 has fewer than three digits; using 181\n",
         true},
        {{"-n128", "-o15", "-w442", "-cl200", "-n", "-o", "-g0", "-b4"}, true, "", true},
        {{"-n16", "-x"}, true, "-n16 is outside 64..256; using 256\n", true, "tetrapal: unknown switch -x\n"},
        {{"-cx10", "-w901", "-nabc"}, true,
         "-cx10 (the lite limit, read from \"10\") is outside 191..255; using 255\n"
         "-w901 has digits outside 1..8, each kept to 1..8; using 811\n-nabc is outside 64..256; using 256\n",
         true},
        {{"-e99"}, false, "-e99 is outside 8..50; using 20\n", false},
    };
    for (const Case& c : cases) {
        const std::string source = c.with_files ? tga : "";
        const run_result file = in_files(source, c.switches);
        const terminal_run term = on_terminal(source, c.switches);
        ASSERT_EQ(file.out.rfind(banner, 0), 0u) << c.switches[0];
        EXPECT_EQ(file.err, c.notes + c.unknown) << "the same notes without a terminal: " << c.switches[0];
        EXPECT_EQ(term.status, file.status) << c.switches[0];
        EXPECT_EQ(term.shown,
                  banner + c.notes + file.out.substr(banner.size()) + c.unknown + (c.line_end_added ? "\n" : ""))
            << c.switches[0];
        EXPECT_EQ(term.gif, gif_of(file)) << c.switches[0];
    }
}

}  // namespace
