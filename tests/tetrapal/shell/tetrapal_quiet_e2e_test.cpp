// tetrapal -q: no banner, progress, counter or report; each error's own text on
// standard error, followed by "tetrapal: NAME: REASON" with the name as given;
// the same exit codes and files as without it.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "e2e_support.h"
#include "support/run_program.h"
#include "tga_fixture.h"

namespace {

using testsupport::run_program;
using testsupport::run_result;

// Each case runs twice from the same starting files, plain and with -q. Exit codes and quiet error
// text are checked against the table, while the files left behind are checked against the plain
// run.
TEST(TetrapalQuiet, ErrorsOnStandardErrorWithALineForScripts)
{
    const std::string good = tetrafix::tga_bytes(tetrafix::test_image(5, 4, 1), true);
    std::string cut = tetrafix::tga_bytes(tetrafix::test_image(640, 100, 1), true);
    // Keeps the 18-byte header and 50 rows of 640 * 3 = 1920 bytes. Rows are read in blocks of
    // 65520 / 1920 = 34, so the first block is whole and the second ends after 16 rows. The
    // failure thus comes in mid-run: in the census without -n64, in the conversion with it.
    cut.resize(18 + 50 * 1920);
    std::string unknown_type = good;
    // Byte 2 of a Targa header is the image type, and 4 is not a defined one. The rest stays as in
    // the good file, so only the type can cause the refusal.
    unknown_type[2] = 4;
    struct Case {
        const char* name;
        std::vector<std::string> args;  // after -q
        std::map<std::string, std::string> files;
        int status;
        // Compared whole, so an empty string means that nothing at all may be written there.
        std::string err;  // standard error under -q
    } cases[] = {
        {"converted", {"-n64", "pic.tga", "out"}, {{"pic.tga", good}}, 0, ""},
        {"unknown switch", {"-x", "pic.tga"}, {{"pic.tga", good}}, 1,
         " Incorrect Switch -? \ntetrapal: unknown switch -x\n"},
        {"source missing", {"-n64", "dir/none"}, {}, 1,
         " Source File none.tga Not Found\ntetrapal: dir/none: No such file or directory\n"},
        {"not a Targa file", {"-n64", "pic.tga"}, {{"pic.tga", unknown_type}}, 1,
         "File pic.tga not a supported tga file\ntetrapal: pic.tga: not a Targa file: unknown image type\n"},
        {"output cannot be opened", {"-n64", "pic.tga", "nodir/x.gif"}, {{"pic.tga", good}}, 1,
         " Output File x.gif Cannot be Opened\ntetrapal: nodir/x.gif: No such file or directory\n"},
        {"output is the source", {"-n64", "pic.tga", "./pic.tga"}, {{"pic.tga", good}}, 1,
         " Output File pic.tga Is the Source File\ntetrapal: ./pic.tga: is the source file\n"},
        {"output is a Targa file", {"-n64", "pic.tga", "b.tga"}, {{"pic.tga", good}, {"b.tga", good}}, 1,
         " Output File b.tga Is a Targa File\ntetrapal: b.tga: is a Targa file, which would be lost\n"},
        {"palette error", {"pic.tga", "out"}, {{"pic.tga", cut}}, 1,
         " Palette Error\n Number Tetra = 162\n"
         "tetrapal: pic.tga: no palette could be made: the picture's rows cannot be read\n"},
        {"conversion error", {"-n64", "pic.tga", "out"}, {{"pic.tga", cut}}, 1,
         " Conversion error\ntetrapal: pic.tga: a row of the picture cannot be read\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const run_result loud = run_program("tetrapal", {.args = c.args, .files = c.files});
        std::vector<std::string> quiet_args = {"-q"};
        // The switch goes in front because the file names must stay last.
        quiet_args.insert(quiet_args.end(), c.args.begin(), c.args.end());
        const run_result quiet = run_program("tetrapal", {.args = quiet_args, .files = c.files});
        EXPECT_EQ(quiet.status, c.status);
        // Checked against the table too, so two runs that agree on a wrong code still fail.
        EXPECT_EQ(loud.status, c.status);
        EXPECT_EQ(quiet.out, "");
        EXPECT_EQ(quiet.err, c.err);
        // Without -q the error's text is on standard output as always.
        EXPECT_EQ(loud.out.rfind(tetrafix::banner, 0), 0u);
        // Compares names and bytes, sources included, so a source changed by only one of the runs
        // shows up here.
        EXPECT_EQ(quiet.files, loud.files) << "the same files either way";
    }
    // --quiet is -q.
    const run_result longer = run_program("tetrapal", {.args = {"--quiet", "-n64", "pic.tga"}, .files = {{"pic.tga", good}}});
    EXPECT_EQ(longer.status, 0);
    EXPECT_EQ(longer.out, "");
    EXPECT_EQ(longer.err, "");
    // No output name was given, so the GIF takes its name from the source.
    EXPECT_EQ(longer.files.count("pic.gif"), 1u);
}

}  // namespace
