#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <string>

#include "flatchar/char_map.h"
#include "support/run_program.h"

namespace {

using testsupport::run_program;
using testsupport::run_request;
namespace fs = std::filesystem;

const std::string banner =
    "\n\nFLATCHAR Version 1.00"
    "\n\nCharacter map filter for code page 437 text."
    "\nFree software: copy, change and share it.";

const std::string usage =
    "\n\nFLATCHAR is used to convert HIGH ASCII characters in a"
    "\ntext file to eqivalent standard ASCII characters, using"
    "\nan optional alternate character map file if desired."
    "\n\nUSAGE:  FLATCHAR INFILE OUTFILE [MAPFILE]\n";

std::string converting(const std::string& in, const std::string& out) {
    return "\n\nConverting HIGH ASCII characters in " + in + " to\nstandard ASCII and writing them to " +
           out + "...";
}

std::string all_bytes(size_t size) {
    std::string s(size, '\0');
    for (size_t i = 0; i < size; ++i) s[i] = static_cast<char>((i * 7 + i / 256) & 0xFF);
    return s;
}

std::string through_builtin(const std::string& in) {
    std::string out = in;
    for (char& c : out) c = static_cast<char>(flatchar::builtin_map[static_cast<uint8_t>(c)]);
    return out;
}

TEST(FlatcharRun, WrongArgumentCountShowsUsageAndOpensNothing) {
    for (const auto& args : {std::vector<std::string>{}, {"a"}, {"a", "b", "c", "d"}}) {
        auto r = run_program("flatchar", {.args = args, .files = {{"a", "x"}}});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, banner + usage);
        EXPECT_EQ(r.files.size(), 1u) << "only the input given to the folder";
    }
}

TEST(FlatcharRun, ConvertsThroughTheBuiltinMapAtBlockBoundaries) {
    // Empty, one block less one, exactly one and two blocks (ending on a read of 0), and more.
    for (size_t size : {size_t{0}, size_t{24575}, size_t{24576}, size_t{49152}, size_t{60001}}) {
        std::string input = all_bytes(size);
        auto r = run_program("flatchar", {.args = {"in.txt", "out.txt"}, .files = {{"in.txt", input}}});
        EXPECT_EQ(r.status, 0) << size;
        EXPECT_EQ(r.out, banner + converting("IN.TXT", "OUT.TXT") + "\nFinished!\n") << size;
        EXPECT_EQ(r.files["out.txt"], through_builtin(input)) << size;
        EXPECT_EQ(r.files["in.txt"], input);
    }
}

TEST(FlatcharRun, MapFileOfExactly256BytesReplacesTheBuiltinMap) {
    std::string identity(256, '\0'), reverse(256, '\0');
    for (int i = 0; i < 256; ++i) {
        identity[static_cast<size_t>(i)] = static_cast<char>(i);
        reverse[static_cast<size_t>(i)] = static_cast<char>(255 - i);
    }
    std::string input = all_bytes(30000);
    auto same = run_program("flatchar", {.args = {"in", "out", "id.map"},
                                         .files = {{"in", input}, {"id.map", identity}}});
    EXPECT_EQ(same.status, 0);
    EXPECT_EQ(same.out, banner + converting("IN", "OUT") + "\nFinished!\n");
    EXPECT_EQ(same.files["out"], input);

    auto flipped = run_program("flatchar", {.args = {"in", "out", "rev.map"},
                                            .files = {{"in", "\x01\xfe"}, {"rev.map", reverse}}});
    EXPECT_EQ(flipped.status, 0);
    EXPECT_EQ(flipped.files["out"], "\xfe\x01");
}

TEST(FlatcharRun, MapFileOfAnyOtherLengthIsRefused) {
    for (size_t size : {size_t{0}, size_t{255}, size_t{257}, size_t{1} << 20}) {
        auto r = run_program("flatchar", {.args = {"in", "out", "bad.map"},
                                          .files = {{"in", "abc"}, {"bad.map", std::string(size, 'x')}}});
        EXPECT_EQ(r.status, 3) << size;
        EXPECT_EQ(r.out, banner + "\n\nERROR:  Invalid remap character set\n") << size;
        EXPECT_EQ(r.files["out"], "") << "created empty before the map is read";
        EXPECT_EQ(r.files["in"], "abc");
    }
}

TEST(FlatcharRun, OpenFailuresNameWhatFailed) {
    struct Case {
        std::vector<std::string> args;
        std::string message;
        bool output_created;
    } cases[] = {
        {{"missing.txt", "out.txt"}, "\n\nERROR:  Unable to open MISSING.TXT\n", true},
        {{"in.txt", "nodir/out.txt"}, "\n\nERROR:  Unable to create/open NODIR/OUT.TXT\n", false},
        {{"missing.txt", "nodir/out.txt"},
         "\n\nERROR:  Unable to open MISSING.TXT or create/open NODIR/OUT.TXT\n", false},
        {{"in.txt", "out.txt", "none.map"}, "\n\nERROR:  Unable to open NONE.MAP\n", true},
    };
    for (const auto& c : cases) {
        auto r = run_program("flatchar", {.args = c.args, .files = {{"in.txt", "text"}}});
        EXPECT_EQ(r.status, 2) << c.message;
        EXPECT_EQ(r.out, banner + c.message);
        EXPECT_EQ(r.files.count("out.txt"), c.output_created ? 1u : 0u) << c.message;
        EXPECT_EQ(r.files["in.txt"], "text");
    }
}

TEST(FlatcharRun, OutputThatIsTheInputOrTheMapIsRefusedUntouched) {
    std::string map(256, 'm');
    auto prepare = [](const fs::path& dir) {
        fs::create_symlink("in.txt", dir / "link.txt");
        fs::create_hard_link(dir / "x.map", dir / "hard.map");
    };
    struct Case {
        std::vector<std::string> args;
        std::string message;
    } cases[] = {
        {{"in.txt", "in.txt"}, "\n\nERROR:  Output IN.TXT would overwrite IN.TXT\n"},
        {{"in.txt", "link.txt"}, "\n\nERROR:  Output LINK.TXT would overwrite IN.TXT\n"},
        {{"in.txt", "x.map", "x.map"}, "\n\nERROR:  Output X.MAP would overwrite X.MAP\n"},
        {{"in.txt", "hard.map", "x.map"}, "\n\nERROR:  Output HARD.MAP would overwrite X.MAP\n"},
        {{"in.txt", "in.txt", "in.txt"}, "\n\nERROR:  Output IN.TXT would overwrite IN.TXT\n"},
    };
    for (const auto& c : cases) {
        auto r = run_program("flatchar", {.args = c.args,
                                          .files = {{"in.txt", "\xb3 text"}, {"x.map", map}},
                                          .prepare = prepare});
        EXPECT_EQ(r.status, 2) << c.message;
        EXPECT_EQ(r.out, banner + c.message);
        EXPECT_EQ(r.files["in.txt"], "\xb3 text");
        EXPECT_EQ(r.files["x.map"], map);
    }
}

TEST(FlatcharRun, ReadAndWriteErrorsAreReportedAfterFinished) {
    auto unreadable = run_program("flatchar", {.args = {"adir", "out"},
                                               .prepare = [](const fs::path& d) { fs::create_directory(d / "adir"); }});
    EXPECT_EQ(unreadable.status, 4);
    EXPECT_EQ(unreadable.out, banner + converting("ADIR", "OUT") +
                                  "\nFinished!\n\nERROR:  Reading from ADIR - Is a directory\n");
    EXPECT_EQ(unreadable.files["out"], "");

    auto full = run_program("flatchar", {.args = {"in", "/dev/full"}, .files = {{"in", "abc"}}});
    EXPECT_EQ(full.status, 4);
    EXPECT_EQ(full.out, banner + converting("IN", "/DEV/FULL") +
                            "\nFinished!\n\nERROR:  Writing to /DEV/FULL - No space left on device\n");
    EXPECT_EQ(full.files["in"], "abc");
}

}  // namespace
