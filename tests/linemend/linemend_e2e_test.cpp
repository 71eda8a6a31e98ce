#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/run_program.h"

namespace {

using testsupport::run_program;
namespace fs = std::filesystem;

std::string model(const std::string& in) {
    std::string out;
    for (size_t i = 0; i < in.size(); ++i) {
        out += in[i];
        if (in[i] == '\r' && (i + 1 == in.size() || in[i + 1] != '\n')) out += '\n';
    }
    return out;
}

// A text of `size` bytes of letters with a carriage return at each of `crs` (0-based),
// and `after` as the byte following each of them when there is room.
std::string text_with_cr(size_t size, std::initializer_list<size_t> crs, char after) {
    std::string s(size, 'x');
    for (size_t i = 0; i < size; ++i) s[i] = static_cast<char>('a' + i % 26);
    for (size_t at : crs) {
        s[at] = '\r';
        if (at + 1 < size) s[at + 1] = after;
    }
    return s;
}

TEST(LinemendRun, WrongArgumentCountShowsTheBoxAndOpensNothing) {
    const std::string rule(51, '\xCD');
    const std::string blank = "\xBA" + std::string(51, ' ') + "\xBA\n";
    const std::string box = "\n\xC9" + rule + "\xBB\n" +
                            "\xBA LINEMEND.EXE 2.1 Free software, rebuilt for Linux \xBA\n" + blank +
                            "\xBA      Converts Apple text files to IBM format.     \xBA\n" + blank +
                            "\xBA           Usage: LINEMEND infile outfile          \xBA\n" + "\xC8" + rule +
                            "\xBC\n";
    for (const auto& args : {std::vector<std::string>{}, {"in"}, {"in", "out", "more"}}) {
        auto r = run_program("linemend", {.args = args, .files = {{"in", "a\r"}}});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, box);
        EXPECT_EQ(r.files.size(), 1u);
    }
}

TEST(LinemendRun, ConvertsAcrossBlockBoundaries) {
    struct Case {
        const char* name;
        std::string input;
    } cases[] = {
        {"empty", ""},
        {"mixed ends", "A\rB\r\nC\n\r\rD"},
        {"cr at byte 8191", text_with_cr(9000, {8190}, 'q')},
        {"cr ending the first block, lf next", text_with_cr(9000, {8191}, '\n')},
        {"cr ending the first block, other next", text_with_cr(9000, {8191}, 'q')},
        {"cr ending the first block, cr next", text_with_cr(9000, {8191, 8192}, 'q')},
        {"cr at byte 8193", text_with_cr(9000, {8192}, '\n')},
        {"exactly one block ending in cr", text_with_cr(8192, {8191}, 'q')},
        {"exactly two blocks", text_with_cr(16384, {100, 8191, 16383}, 'q')},
        {"only carriage returns", std::string(20000, '\r')},
    };
    for (const auto& c : cases) {
        auto r = run_program("linemend", {.args = {"in.txt", "out.txt"}, .files = {{"in.txt", c.input}}});
        EXPECT_EQ(r.status, 0) << c.name;
        EXPECT_EQ(r.out, "\nConverting....done.\n") << c.name;
        EXPECT_EQ(r.files["out.txt"], model(c.input)) << c.name;
        EXPECT_EQ(r.files["in.txt"], c.input) << c.name;
    }
}

TEST(LinemendRun, ExistingLongerOutputIsReplaced) {
    auto r = run_program("linemend", {.args = {"in", "out"},
                                      .files = {{"in", "a\rb"}, {"out", std::string(50000, 'z')}}});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.files["out"], "a\r\nb");
}

TEST(LinemendRun, FailuresNameTheFileAndLeaveTheInputAlone) {
    auto prepare = [](const fs::path& dir) { fs::create_symlink("in", dir / "alias"); };
    struct Case {
        std::vector<std::string> args;
        std::string out;
        bool out_exists;
    } cases[] = {
        {{"missing", "out"}, "\nERROR: Cannot open missing \n", false},
        {{"in", "nodir/out"}, "\nERROR: Cannot create nodir/out \n", false},
        {{"in", "in"}, "\nERROR: in is the input file \n", false},
        {{"in", "alias"}, "\nERROR: alias is the input file \n", false},
        {{"in", "/dev/full"}, "\nConverting....ERROR: Disk full\n", false},
    };
    for (const auto& c : cases) {
        auto r = run_program("linemend", {.args = c.args, .files = {{"in", "a\rb\r"}}, .prepare = prepare});
        EXPECT_EQ(r.status, 1) << c.out;
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.files["in"], "a\rb\r") << c.out;
        EXPECT_EQ(r.files.count("out"), c.out_exists ? 1u : 0u) << c.out;
    }
}

TEST(LinemendRun, ReadErrorEndsTheInputLikeItsEnd) {
    auto r = run_program("linemend", {.args = {"adir", "out"},
                                      .prepare = [](const fs::path& d) { fs::create_directory(d / "adir"); }});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "\nConverting....done.\n");
    EXPECT_EQ(r.files["out"], "");
}

}  // namespace
