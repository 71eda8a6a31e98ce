// End-to-end runs of pictorn around its output file: a failed or interrupted run leaves
// the destination as it was, a destination that is the input (under any name) or
// another GIF is refused, and a run that ends with a bitmap replaces the destination
// whole.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "gif_fixture.h"
#include "support/destinations.h"
#include "support/run_program.h"
#include "support/stop_mid_write.h"
#include "support/terminal.h"

namespace {

using testsupport::run_program;
namespace fs = std::filesystem;

const std::string banner = "\nPictorn 1.01\n";
const std::string older = "an older bitmap, not to be lost";

std::string small_gif() { return fixture::simple_gif(3, 2, 1, {1, 0, 1, 0, 1, 1}); }

// `word` between single quotes, for a shell command line.
std::string shell_quoted(const std::string& word) {
    std::string quoted(1, '\'');
    quoted.append(word);
    quoted.push_back('\'');
    return quoted;
}

// The bitmap pictorn makes of `gif` where nothing is in the way.
std::string bitmap_of(const std::string& gif) {
    return run_program("pictorn", {.args = {"in.gif", "out.bmp"}, .files = {{"in.gif", gif}}}).files.at("out.bmp");
}

// Each failure with and without a destination of that name: the status, the console
// (its start: the messages before the failure are those of any run), and every file
// in the folder afterwards with its bytes, where a temporary file left behind would
// show.
TEST(PictornOutputs, FailuresLeaveTheDestinationAsItWas) {
    const std::string gif = small_gif();
    struct Case {
        const char* name;
        std::vector<std::string> args;
        std::map<std::string, std::string> files;  // besides the destination
        std::string destination;                   // "" when there can be none
        std::string destination_bytes;             // when it is there
        std::string out;
        int status;
    } cases[] = {
        {"input missing", {"missing.gif", "out.bmp"}, {}, "out.bmp", older, banner + "Error opening missing.gif\n", 1},
        {"input is a folder", {"sub", "out.bmp"}, {{"sub/x", ""}}, "out.bmp", older,
         banner + "Bad Read - not equal to SIG_SIZE\n", 255},
        {"input is a bitmap", {"in.gif", "out.bmp"}, {{"in.gif", "BM" + older}}, "out.bmp", older,
         banner + "Bad Signature [BMan o]\n", 255},
        {"folder of the output missing", {"in.gif", "nodir/out.bmp"}, {{"in.gif", gif}}, "", "",
         banner + "Error opening nodir/out.bmp\n", 1},
        {"destination is a GIF89a file", {"in.gif", "out.bmp"}, {{"in.gif", gif}}, "out.bmp", "GIF89a" + older,
         banner + "Error opening out.bmp: would overwrite a GIF file\n", 1},
        {"destination is a GIF87a file", {"in.gif", "b.gif"}, {{"in.gif", gif}}, "b.gif", "GIF87a",
         banner + "Error opening b.gif: would overwrite a GIF file\n", 1},
    };
    for (const auto& c : cases) {
        for (const bool existing : {false, true}) {
            if (existing && c.destination.empty()) continue;
            if (!existing && c.destination_bytes.rfind("GIF8", 0) == 0) continue;  // refused only when there
            SCOPED_TRACE(std::string(c.name) + (existing ? ", destination there" : ", no destination"));
            std::map<std::string, std::string> files = c.files;
            if (existing) files[c.destination] = c.destination_bytes;
            auto r = run_program("pictorn", {.args = c.args, .files = files});
            EXPECT_EQ(r.status, c.status);
            EXPECT_EQ(r.out, c.out);
            EXPECT_EQ(r.files, files);
        }
    }
}

// Files that are neither the input nor a GIF of the two versions are replaced by the
// bitmap, also the bitmap of damaged data (status 2).
TEST(PictornOutputs, OtherDestinationsAreReplaced) {
    const std::string gif = small_gif();
    std::string damaged = gif;
    damaged.resize(damaged.size() - 4);  // the last data bytes, the terminator and the trailer
    struct Case {
        const char* name;
        std::string input;
        std::string bytes;  // of out.bmp before the run
        int status;
    } cases[] = {
        {"an older bitmap", gif, "BM" + older, 0},
        {"a GIF of another version", gif, "GIFabc" + older, 0},
        {"a file as short as a signature", gif, "GIF89", 0},
        {"an empty file", gif, "", 0},
        {"an older bitmap, by a damaged GIF", damaged, "BM" + older, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto r = run_program("pictorn", {.args = {"in.gif", "out.bmp"}, .files = {{"in.gif", c.input}, {"out.bmp", c.bytes}}});
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.files.size(), 2u);
        EXPECT_EQ(r.files.at("in.gif"), c.input);
        EXPECT_EQ(r.files.at("out.bmp"), bitmap_of(c.input));
        const fixture::bitmap bmp = fixture::read_bitmap(r.files.at("out.bmp"));
        ASSERT_TRUE(bmp.ok) << bmp.why;
        EXPECT_EQ(bmp.cbSize, r.files.at("out.bmp").size());
    }
}

// A destination that is a device or a link: the device is written, never replaced;
// through a link the file it leads to is replaced and the link stays.
TEST(PictornOutputs, DevicesAreWrittenAndLinksFollowed) {
    const std::string gif = small_gif();
    const std::string expected = bitmap_of(gif);
    auto r = run_program("pictorn", {.args = {"in.gif", "/dev/null"}, .files = {{"in.gif", gif}}});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.files.size(), 1u);

    r = run_program("pictorn", {.args = {"in.gif", "link.bmp"},
                                .files = {{"in.gif", gif}, {"sub/real.bmp", older}},
                                .prepare = [](const fs::path& dir) { fs::create_symlink("sub/real.bmp", dir / "link.bmp"); },
                                .keep_dir = true});
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(fs::is_symlink(r.dir / "link.bmp"));
    EXPECT_EQ(r.files, (std::map<std::string, std::string>{{"in.gif", gif}, {"sub/real.bmp", expected}}));
    fs::remove_all(r.dir);
}

// "-" reads the GIF from standard input and writes the bitmap to standard output. When
// standard output carries the bitmap ("-" or /dev/stdout), the messages go to standard
// error, the same text as a run between files shows on standard output.
TEST(PictornOutputs, StandardInputAndOutput) {
    const std::string gif = small_gif();
    std::string damaged = gif;
    damaged.resize(damaged.size() - 4);
    const std::string program = shell_quoted(testsupport::program_path("pictorn"));
    struct Case {
        const char* name;
        std::string input;
        std::string command;   // run by the shell
        std::string before;    // out.bmp before the run
        std::string prefix;    // what precedes the bitmap in out.bmp
        int status;
    } cases[] = {
        {"to standard output", gif, program + " in.gif - > out.bmp", "", "", 0},
        {"from a pipe to standard output", gif, "cat in.gif | " + program + " - - > out.bmp", "", "", 0},
        {"to /dev/stdout", gif, program + " in.gif /dev/stdout > out.bmp", "", "", 0},
        {"to standard output after other output", gif, "{ echo hi; " + program + " in.gif -; } > out.bmp", "", "hi\n", 0},
        {"damaged data to standard output", damaged, program + " in.gif - > out.bmp", "", "", 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto file_run =
            run_program("pictorn", {.args = {"in.gif", "out.bmp"}, .files = {{"in.gif", c.input}}});
        auto r = run_program("/bin/sh", {.args = {"-c", c.command}, .files = {{"in.gif", c.input}}});
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, file_run.out);
        EXPECT_EQ(r.files["out.bmp"], c.prefix + file_run.files.at("out.bmp"));
    }
    // From standard input to a file: the run's console is the file run's.
    const auto file_run = run_program("pictorn", {.args = {"in.gif", "out.bmp"}, .files = {{"in.gif", gif}}});
    auto r = run_program("pictorn", {.args = {"-", "out.bmp"}, .stdin_bytes = gif});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, file_run.out);
    EXPECT_EQ(r.files, (std::map<std::string, std::string>{{"out.bmp", file_run.files.at("out.bmp")}}));
}

// A file named "-" is reached as ./-.
TEST(PictornOutputs, AFileNamedDash) {
    const std::string gif = small_gif();
    auto r = run_program("pictorn", {.args = {"./-", "./-.bmp"}, .files = {{"-", gif}}});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.files["-.bmp"], bitmap_of(gif));
    r = run_program("pictorn", {.args = {"in.gif", "./-"}, .files = {{"in.gif", gif}}});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.files["-"], bitmap_of(gif));
}

// The rows are placed by positioning the output, which a pipe, a FIFO, a terminal and a
// descriptor opened for appending do not allow: such a destination gets the whole
// bitmap at the end of a run that keeps it (status 0 or 2), and no byte when the run
// fails, which keeps its status.
TEST(PictornOutputs, PipesFifosAndAppendedOutputsGetTheWholeBitmap) {
    const std::string gif = small_gif();
    std::string damaged = gif;
    damaged.resize(damaged.size() - 4);
    const std::string cut = gif.substr(0, 15);  // inside the colour table
    const std::string program = shell_quoted(testsupport::program_path("pictorn"));
    const struct {
        const char* name;
        std::string input;
        int status;
    } inputs[] = {{"whole", gif, 0}, {"damaged data", damaged, 2}, {"cut in the colour table", cut, 255}};
    for (const auto& in : inputs) {
        SCOPED_TRACE(in.name);
        const auto file_run = run_program("pictorn", {.args = {"in.gif", "out.bmp"}, .files = {{"in.gif", in.input}}});
        const std::string bitmap = in.status == 255 ? "" : file_run.files.at("out.bmp");

        // Standard output a pipe (the test's own).
        auto r = run_program("pictorn", {.args = {"in.gif", "-"}, .files = {{"in.gif", in.input}}});
        EXPECT_EQ(r.status, in.status);
        EXPECT_EQ(r.out, bitmap);
        EXPECT_EQ(r.err, file_run.out);

        // From a pipe into a pipe.
        r = run_program("pictorn", {.args = {"-", "-"}, .stdin_bytes = in.input});
        EXPECT_EQ(r.status, in.status);
        EXPECT_EQ(r.out, bitmap);
        EXPECT_EQ(r.err, file_run.out);

        // Standard output appended to a file: the bitmap after its earlier bytes.
        r = run_program("/bin/sh", {.args = {"-c", program + " in.gif - >> log"},
                                    .files = {{"in.gif", in.input}, {"log", "earlier lines\n"}}});
        EXPECT_EQ(r.status, in.status);
        EXPECT_EQ(r.err, file_run.out);
        EXPECT_EQ(r.files["log"], "earlier lines\n" + bitmap);

        // A FIFO, read to its end while the run goes on.
        std::string received = "(nothing read)";
        r = run_program("pictorn", {.args = {"in.gif", "pipe.bmp"},
                                    .files = {{"in.gif", in.input}},
                                    .prepare = [](const fs::path& dir) { ASSERT_EQ(mkfifo((dir / "pipe.bmp").c_str(), 0600), 0); },
                                    .while_running = [&received](pid_t, const fs::path& dir) {
                                        const int fd = open((dir / "pipe.bmp").c_str(), O_RDONLY);
                                        if (fd < 0) return;
                                        received.clear();
                                        char chunk[4096];
                                        for (ssize_t n; (n = read(fd, chunk, sizeof chunk)) > 0;)
                                            received.append(chunk, static_cast<std::size_t>(n));
                                        close(fd);
                                    }});
        EXPECT_EQ(r.status, in.status);
        EXPECT_EQ(r.out, file_run.out);
        EXPECT_EQ(received, bitmap);
    }

    // A terminal as the destination shows the messages, then the bitmap at the end.
    const testsupport::temp_dir dir;
    testsupport::write_file(dir.path / "in.gif", gif);
    const auto file_run = run_program("pictorn", {.args = {"in.gif", "out.bmp"}, .files = {{"in.gif", gif}}});
    const auto t = testsupport::run_on_terminal("pictorn", {(dir.path / "in.gif").string(), "/dev/stdout"}, {});
    EXPECT_EQ(t.status, 0);
    const std::string finished = "Finished.        \n";
    const std::string& messages = file_run.out;
    EXPECT_EQ(t.shown, messages.substr(0, messages.size() - finished.size()) + file_run.files.at("out.bmp") + finished);
}

// The rows' room on the disk is taken as rows come: a small GIF that names a large image
// and ends after a few rows leaves a bitmap as long as its header says, whose rows never
// reached take no room.
TEST(PictornOutputs, RowsNeverReachedTakeNoRoom) {
    const int w = 8192, h = 2048;
    std::vector<int> pixels(3 * w);
    for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<int>(i * 13 % 256);
    fixture::gif_file g;
    g.screen_width = w;
    g.screen_height = h;
    g.flags = 0x87;
    g.global_table = fixture::color_table(8);
    g.width = w;
    g.height = h;
    g.image_data = fixture::literal_image_data(8, pixels);
    auto r = run_program("pictorn", {.args = {"in.gif", "out.bmp"}, .files = {{"in.gif", fixture::build(g)}}, .keep_dir = true});
    EXPECT_EQ(r.status, 2);
    struct stat st {};
    ASSERT_EQ(stat((r.dir / "out.bmp").c_str(), &st), 0);
    EXPECT_EQ(st.st_size, 794 + static_cast<off_t>(w) * h);
    EXPECT_LT(st.st_blocks * 512, 1 << 20) << "room taken on the disk";
    fs::remove_all(r.dir);
}

TEST(PictornOutputs, TheInputInOtherCaseIsRefusedWhereNamesFoldCase) {
    const testsupport::temp_dir probe;
    if (!testsupport::folds_case(probe.path)) {
        GTEST_SKIP() << probe.path.parent_path()
                     << " does not fold the case of names; set TMPDIR to a folder that does to run this";
    }
    const std::string gif = small_gif();
    auto r = run_program("pictorn", {.args = {"in.gif", "IN.GIF"}, .files = {{"in.gif", gif}}});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, banner + "Error opening IN.GIF: same file as in.gif\n");
    EXPECT_EQ(r.files, (std::map<std::string, std::string>{{"in.gif", gif}}));
}

// A replaced destination keeps its permission bits; one the user may not write is
// refused and keeps its bytes.
TEST(PictornOutputs, PermissionsOfTheDestination) {
    const std::string gif = small_gif();
    for (const fs::perms mode : testsupport::destination_modes()) {
        const bool writable = testsupport::owner_may_write(mode);
        SCOPED_TRACE(std::to_string(static_cast<int>(mode)));
        auto r = run_program("pictorn", {.args = {"in.gif", "out.bmp"},
                                         .files = {{"in.gif", gif}, {"out.bmp", older}},
                                         .prepare = [mode](const fs::path& dir) { fs::permissions(dir / "out.bmp", mode); },
                                         .keep_dir = true});
        EXPECT_EQ(r.status, writable ? 0 : 1);
        EXPECT_EQ(fs::status(r.dir / "out.bmp").permissions(), mode);
        EXPECT_EQ(r.files.at("out.bmp"), writable ? bitmap_of(gif) : older);
        if (!writable) {
            EXPECT_EQ(r.out, banner + "Error opening out.bmp\n");
        }
        EXPECT_EQ(r.files.size(), 2u);
        fs::remove_all(r.dir);
    }
}

// Held after its third write to the bitmap (header, colour table, the pre-filled rows'
// last byte) of a 65535 x 2 image and then ended by a signal, the run leaves the
// earlier destination and nothing else.
TEST(PictornOutputs, ASignalMidWriteLeavesTheDestination) {
    if (!stopping::supported) GTEST_SKIP() << "stopping a run at a write is done on x86-64 only";
    std::vector<int> pixels(2 * 65535);
    for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<int>(i * 7 % 256);
    const std::string gif = fixture::simple_gif(65535, 2, 8, pixels);
    for (const int sig : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(sig);
        const testsupport::temp_dir dir;
        testsupport::write_file(dir.path / "in.gif", gif);
        testsupport::write_file(dir.path / "out.bmp", older);
        const stopping::interrupted_run r = stopping::interrupt_mid_write(
            "pictorn", {"in.gif", "out.bmp"}, dir.path, {"in.gif", "out.bmp"}, "out.bmp", 3, sig);
        ASSERT_TRUE(r.stopped) << "the run ended with " << r.status << " before its third write";
        // Held: the bitmap so far, header and pre-filled rows, is a file of its own.
        ASSERT_EQ(r.held.size(), 1u);
        EXPECT_EQ(r.held[0].size(), 794u + 65536u);
        EXPECT_EQ(r.held[0].substr(0, 2), "BM");
        EXPECT_EQ(r.destination_held, older);
        EXPECT_EQ(r.status, 128 + sig);
        EXPECT_EQ(r.entries, (std::set<std::string>{"in.gif", "out.bmp"}));
        EXPECT_EQ(testsupport::read_file(dir.path / "out.bmp"), older);
    }
}

}  // namespace
