// End-to-end runs of tetrapal around its output file: a failed or interrupted run
// leaves the destination as it was, a destination that is the source (under any name)
// or another Targa file is refused, and a finished run replaces the destination whole.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "e2e_support.h"
#include "gif_check.h"
#include "support/destinations.h"
#include "support/run_program.h"
#include "support/stop_mid_write.h"
#include "tests/tetrapal/formats/tga_writer.h"
#include "tga_fixture.h"

namespace {

using testsupport::run_program;
using testsupport::run_request;
using testsupport::run_result;
namespace fs = std::filesystem;

using tetrafix::banner;
using tetrafix::counter;

const std::string older = "an older picture, not to be lost";
using tetrafix::lattice_done;

std::string pic() { return tetrafix::tga_bytes(tetrafix::test_image(5, 4, 1), true); }

// Each failure with and without a destination of that name: the status, the whole
// console, and every file in the folder afterwards with its bytes (a temporary file
// left behind would show among them).
TEST(TetrapalOutputs, FailuresLeaveTheDestinationAsItWas)
{
    const std::string good = pic();
    std::string unknown_type = good;
    unknown_type[2] = 4;  // no Targa image type
    std::string census_cut = tetrafix::tga_bytes(tetrafix::test_image(640, 100, 1), true);
    census_cut.resize(18 + 50 * 1920);
    const std::string start = banner + "Converting Image.\n";
    struct Case {
        const char* name;
        std::vector<std::string> args;
        std::map<std::string, std::string> files;  // besides the destination
        std::string destination;                   // its name
        std::string out;
    } cases[] = {
        {"source missing", {"-n64", "pic", "out"}, {}, "out.gif", banner + " Source File pic.tga Not Found\n"},
        {"source not supported", {"-n64", "pic", "out"}, {{"pic.tga", unknown_type}}, "out.gif",
         start + "File pic.tga not a supported tga file\n"},
        {"palette error", {"pic", "out"}, {{"pic.tga", census_cut}}, "out.gif",
         banner + "Analyzing Image.\n100\b\b\b 66\b\b\b\n\n Palette Error\n Number Tetra = 162"},
        {"conversion error", {"-n64", "pic", "out"}, {{"pic.tga", census_cut}}, "out.gif",
         start + "100\b\b\b 66\b\b\b" + lattice_done + "\n Conversion error"},
        {"folder missing", {"-n64", "pic", "nodir/out"}, {{"pic.tga", good}}, "",
         start + counter(5, 4) + " Output File out.gif Cannot be Opened\n"},
    };
    for (const Case& c : cases) {
        for (const bool existing : {false, true}) {
            if (existing && c.destination.empty()) continue;
            SCOPED_TRACE(std::string(c.name) + (existing ? ", destination there" : ", no destination"));
            std::map<std::string, std::string> files = c.files;
            if (existing) files[c.destination] = older;
            const run_result r = run_program("tetrapal", {.args = c.args, .files = files});
            EXPECT_EQ(r.status, 1);
            EXPECT_EQ(r.out, c.out);
            EXPECT_EQ(r.files, files);
        }
    }
}

// A destination that tetrapal would take as a source is refused, whatever its name;
// a file of the Targa kind that it does not accept, an older GIF or any other file
// is replaced by the GIF.
TEST(TetrapalOutputs, ATargaDestinationIsRefused)
{
    const std::string good = pic();
    const std::string other_tga = tetrafix::tga_bytes(tetrafix::test_image(3, 2, 7), false);
    std::string unknown_type = other_tga;
    unknown_type[2] = 4;  // no Targa image type
    const std::string rle_tga = tgafix::tga_file(tgafix::any_picture(3, 2, 7), tgafix::tga_form{10, 24, 0x00});
    const std::string mapped_tga = tgafix::tga_file(tgafix::few_color_picture(3, 2, 7, 4), tgafix::tga_form{1, 8, 0x20, 0, 24});
    // A valid header whose pixel data ends inside the first block.
    const std::string cut_tga = other_tga.substr(0, other_tga.size() - 1);
    const tetrafix::reference ref = tetrafix::reference_of(good, {"-n64"});
    const std::string start = banner + "Converting Image.\n";
    struct Case {
        const char* name;
        std::string destination;  // name on the command line and in the folder
        std::string bytes;        // its bytes before the run
        bool refused;
    } cases[] = {
        // What "tetrapal -n64 *.tga" becomes with two pictures in the folder.
        {"another Targa picture", "b.tga", other_tga, true},
        {"a Targa picture named .gif", "out.gif", other_tga, true},
        {"a run-length Targa picture", "b.tga", rle_tga, true},
        {"a colour-mapped Targa picture", "b.tga", mapped_tga, true},
        {"a file of no Targa image type, which is not read", "b.tga", unknown_type, false},
        {"a Targa file cut short, which is not read", "b.tga", cut_tga, false},
        {"an older GIF", "out.gif", "GIF87a" + older, false},
        {"any other file", "notes.txt", older, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const run_result r = run_program(
            "tetrapal", {.args = {"-n64", "pic.tga", c.destination}, .files = {{"pic.tga", good}, {c.destination, c.bytes}}});
        if (c.refused) {
            EXPECT_EQ(r.status, 1);
            // Asking whether the destination is a Targa file prints nothing: the
            // counter is the source's alone.
            EXPECT_EQ(r.out, start + counter(5, 4) + " Output File " + c.destination + " Is a Targa File\n");
            EXPECT_EQ(r.files.at(c.destination), c.bytes);
        } else {
            EXPECT_EQ(r.status, 0);
            EXPECT_EQ(r.out, start + counter(5, 4) + lattice_done);
            ASSERT_EQ(r.files.count(c.destination), 1u);
            tetrafix::expect_giflib_matches(r.files.at(c.destination), ref);
        }
        EXPECT_EQ(r.files.size(), 2u);
        EXPECT_EQ(r.files.at("pic.tga"), good);
    }
}

// A destination that names a device or a FIFO is written as it stands: no ".gif" is
// added and nothing is made under /dev or beside the FIFO. A device that takes no
// bytes fails the run.
TEST(TetrapalOutputs, DevicesAndFifosAreWrittenAsNamed)
{
    const std::string good = pic();
    const std::string start = banner + "Converting Image.\n" + counter(5, 4);
    const run_result file_run = run_program("tetrapal", {.args = {"-n64", "pic.tga", "out"}, .files = {{"pic.tga", good}}});
    ASSERT_EQ(file_run.status, 0);
    const std::string gif = file_run.files.at("out.gif");

    struct Case {
        const char* device;
        int status;
        std::string out;  // standard output
        std::string err;  // standard error
    } cases[] = {
        {"/dev/null", 0, start + lattice_done, ""},
        {"/dev/full", 1, start + lattice_done + "\n Conversion error", ""},
        // Standard output carries the picture alone; the messages go to standard error.
        {"/dev/stdout", 0, gif, start + lattice_done},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.device);
        if (!fs::exists(c.device)) continue;
        const std::string beside = std::string(c.device) + ".gif";
        const bool was_there = fs::exists(beside);
        const run_result r = run_program("tetrapal", {.args = {"-n64", "pic.tga", c.device}, .files = {{"pic.tga", good}}});
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.err, c.err);
        if (!was_there) {
            EXPECT_FALSE(fs::exists(beside));
        }
        EXPECT_EQ(r.files.size(), 1u);
    }

    // A FIFO named without an extension, read while the program writes.
    std::string through_fifo;
    const run_result r = run_program(
        "tetrapal",
        {.args = {"-n64", "pic.tga", "pipe"},
         .files = {{"pic.tga", good}},
         .prepare = [](const fs::path& dir) { ASSERT_EQ(mkfifo((dir / "pipe").c_str(), 0600), 0); },
         .while_running = [&through_fifo](pid_t, const fs::path& dir) {
             const int fd = open((dir / "pipe").c_str(), O_RDONLY);
             ASSERT_GE(fd, 0);
             char buf[4096];
             ssize_t n;
             while ((n = read(fd, buf, sizeof buf)) > 0) through_fifo.append(buf, static_cast<std::size_t>(n));
             close(fd);
         }});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, start + lattice_done);
    EXPECT_EQ(through_fifo, gif);
    EXPECT_EQ(r.files.size(), 1u) << "only the source: no pipe.gif";
}

// "-" reads the picture from standard input and writes the GIF to standard output;
// whenever standard output carries the picture the messages go to standard error,
// the same text a run between files prints on standard output. A file named "-" is
// reached as ./-.
TEST(TetrapalOutputs, StandardInputAndOutput)
{
    const std::string good = tetrafix::tga_bytes(tetrafix::test_image(40, 30, 3), false);
    for (const char* switches : {"-n64", "-n256"}) {
        SCOPED_TRACE(switches);
        const run_result file_run =
            run_program("tetrapal", {.args = {switches, "pic.tga", "out.gif"}, .files = {{"pic.tga", good}}});
        ASSERT_EQ(file_run.status, 0);
        const std::string gif = file_run.files.at("out.gif");
        const struct {
            const char* name;
            std::vector<std::string> args;
            bool from_stdin;
        } cases[] = {
            {"- -", {switches, "-", "-"}, true},
            {"- alone", {switches, "-"}, true},
            {"file to -", {switches, "pic.tga", "-"}, false},
            {"- to a file", {switches, "-", "piped.gif"}, true},
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(c.name);
            run_request req{.args = c.args, .files = {{"pic.tga", good}}};
            if (c.from_stdin) req.stdin_bytes = good;
            const run_result r = run_program("tetrapal", req);
            EXPECT_EQ(r.status, 0);
            if (r.files.count("piped.gif") != 0) {
                EXPECT_TRUE(r.files.at("piped.gif") == gif);
                EXPECT_EQ(r.out, file_run.out);
                EXPECT_EQ(r.err, "");
            } else {
                EXPECT_TRUE(r.out == gif) << "standard output holds the GIF alone";
                EXPECT_EQ(r.err, file_run.out);
            }
            EXPECT_EQ(r.files.count("-"), 0u);
            EXPECT_EQ(r.files.count("-.gif"), 0u);
        }
    }

    // Files named "-" are reached as ./-, which takes the default extensions as any
    // other name: ./- reads -.tga and writes -.gif.
    const run_result dashed = run_program("tetrapal", {.args = {"-n64", "./-", "./-"}, .files = {{"-.tga", good}}});
    EXPECT_EQ(dashed.status, 0) << dashed.out;
    ASSERT_EQ(dashed.files.count("-.gif"), 1u);
    EXPECT_EQ(dashed.err, "");
}

// A failed run into a pipe writes no byte of a picture: the GIF reaches standard
// output only once it is whole.
TEST(TetrapalOutputs, AFailedRunWritesNoPictureToAPipe)
{
    std::string cut = tetrafix::tga_bytes(tetrafix::test_image(640, 100, 1), true);
    cut.resize(18 + 50 * 1920);  // the second block of rows is cut short
    std::string unknown_type = pic();
    unknown_type[2] = 4;
    const struct {
        const char* name;
        std::string bytes;
        std::string err;
    } cases[] = {
        {"conversion error", cut, banner + "Converting Image.\n100\b\b\b 66\b\b\b" + lattice_done + "\n Conversion error"},
        {"not a Targa file", unknown_type, banner + "Converting Image.\nFile - not a supported tga file\n"},
        {"nothing on standard input", "", banner + "Converting Image.\nFile - not a supported tga file\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const run_result r = run_program("tetrapal", {.args = {"-n64", "-", "-"}, .stdin_bytes = c.bytes});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, c.err);
        EXPECT_TRUE(r.files.empty());
    }
}

// The destination names the source under another spelling: refused before anything
// is written, the source untouched.
TEST(TetrapalOutputs, EveryNameOfTheSourceIsRefused)
{
    const std::string good = pic();
    auto links = [](const fs::path& dir) {
        fs::create_directory(dir / "sub");
        fs::create_symlink("pic.tga", dir / "alias.gif");
        fs::create_hard_link(dir / "pic.tga", dir / "hard.gif");
        // The program's own descriptor 3, its first file: the source.
        fs::create_symlink("/proc/self/fd/3", dir / "fd.gif");
    };
    const std::string start = banner + "Converting Image.\n" + counter(5, 4);
    struct Case {
        std::string destination;
        std::string shown;  // base name and extension in the message
    } cases[] = {
        {"pic.tga", "pic.tga"},     {"./pic.tga", "pic.tga"},   {"sub/../pic.tga", "pic.tga"},
        {"alias.gif", "alias.gif"}, {"hard", "hard.gif"},       {"fd", "fd.gif"},
    };
    for (const Case& c : cases) {
        const run_result r =
            run_program("tetrapal", {.args = {"-n64", "pic.tga", c.destination}, .files = {{"pic.tga", good}},
                                     .prepare = links});
        EXPECT_EQ(r.status, 1) << c.destination;
        EXPECT_EQ(r.out, start + " Output File " + c.shown + " Is the Source File\n") << c.destination;
        EXPECT_EQ(r.files, (std::map<std::string, std::string>{{"pic.tga", good}, {"hard.gif", good}}))
            << c.destination;
    }
}

TEST(TetrapalOutputs, TheSourceInOtherCaseIsRefusedWhereNamesFoldCase)
{
    const testsupport::temp_dir probe;
    if (!testsupport::folds_case(probe.path)) {
        GTEST_SKIP() << probe.path.parent_path()
                     << " does not fold the case of names; set TMPDIR to a folder that does to run this";
    }
    const std::string good = pic();
    const run_result r = run_program("tetrapal", {.args = {"-n64", "pic.tga", "PIC.TGA"}, .files = {{"pic.tga", good}}});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, banner + "Converting Image.\n" + counter(5, 4) + " Output File PIC.TGA Is the Source File\n");
    EXPECT_EQ(r.files, (std::map<std::string, std::string>{{"pic.tga", good}}));
}

// A replaced destination keeps its permission bits; one the user may not write is
// refused and keeps its bytes.
TEST(TetrapalOutputs, PermissionsOfTheDestination)
{
    const std::string good = pic();
    for (const fs::perms mode : testsupport::destination_modes()) {
        const bool writable = testsupport::owner_may_write(mode);
        SCOPED_TRACE(std::to_string(static_cast<int>(mode)));
        const run_result r = run_program(
            "tetrapal", {.args = {"-n64", "pic.tga", "out.gif"},
                         .files = {{"pic.tga", good}, {"out.gif", older}},
                         .prepare = [mode](const fs::path& dir) { fs::permissions(dir / "out.gif", mode); },
                         .keep_dir = true});
        EXPECT_EQ(r.status, writable ? 0 : 1);
        EXPECT_EQ(fs::status(r.dir / "out.gif").permissions(), mode);
        if (writable) {
            tetrafix::expect_giflib_matches(r.files.at("out.gif"), tetrafix::reference_of(good, {"-n64"}));
        } else {
            EXPECT_EQ(r.out, banner + "Converting Image.\n" + counter(5, 4) + " Output File out.gif Cannot be Opened\n");
            EXPECT_EQ(r.files.at("out.gif"), older);
        }
        EXPECT_EQ(r.files.size(), 2u);
        fs::remove_all(r.dir);
    }
}

// Held after its third write to the GIF (signature, screen descriptor, colour table)
// and then ended by a signal, the run leaves the earlier destination and nothing else.
TEST(TetrapalOutputs, ASignalMidWriteLeavesTheDestination)
{
    if (!stopping::supported) GTEST_SKIP() << "stopping a run at a write is done on x86-64 only";
    const std::string tga = tetrafix::tga_bytes(tetrafix::test_image(300, 200, 3), true);
    for (const int sig : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(sig);
        const testsupport::temp_dir dir;
        testsupport::write_file(dir.path / "pic.tga", tga);
        testsupport::write_file(dir.path / "out.gif", older);
        const stopping::interrupted_run r = stopping::interrupt_mid_write(
            "tetrapal", {"-n64", "pic.tga", "out.gif"}, dir.path, {"pic.tga", "out.gif"}, "out.gif", 3, sig);
        ASSERT_TRUE(r.stopped) << "the run ended with " << r.status << " before its third write";
        // Held: the GIF so far is a file of its own beside the untouched destination.
        ASSERT_EQ(r.held.size(), 1u);
        EXPECT_EQ(r.held[0].substr(0, 6), "GIF87a");
        EXPECT_EQ(r.destination_held, older);
        EXPECT_EQ(r.status, 128 + sig);
        EXPECT_EQ(r.entries, (std::set<std::string>{"out.gif", "pic.tga"}));
        EXPECT_EQ(testsupport::read_file(dir.path / "out.gif"), older);
    }
}

}  // namespace
