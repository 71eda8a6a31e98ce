// linemend run end to end: its messages, exit codes and files for every form of the
// command line, its failures, the in-place form and the standard streams.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <functional>
#include <map>
#include <string>

#include "line_end_model.h"
#include "linemend/line_ends.h"
#include "support/converter_checks.h"
#include "support/faults.h"
#include "support/run_program.h"
#include "support/terminal.h"

namespace {

using testsupport::run_program;
namespace fs = std::filesystem;

using linemend_model::model;

// A text of `size` bytes of letters with a carriage return at each of `crs` (0-based),
// and `after` as the byte following each of them when there is room.
std::string text_with_cr(size_t size, std::initializer_list<size_t> crs, char after) {
    // Each position in `crs` must be below `size`, as the writes are unchecked. The letters
    // contain no line ends, so the listed positions and `after` alone decide where conversions
    // happen.
    std::string s(size, 'x');
    for (size_t i = 0; i < size; ++i) s[i] = static_cast<char>('a' + i % 26);
    // Positions must ascend when they are adjacent. With {8191, 8192} and 'q', the first round
    // puts 'q' at 8192 and the second overwrites it with a carriage return; in the reverse order
    // the 'q' would win.
    for (size_t at : crs) {
        s[at] = '\r';
        if (at + 1 < size) s[at + 1] = after;
    }
    return s;
}

// The usage box as it is written to files and pipes: code page 437 double lines.
std::string cp437_box() {
    // The inside of the box is 51 columns wide, so every text line between the two \xBA sides must
    // keep that length, or the right edge no longer meets the corners.
    const std::string rule(51, '\xCD');
    const std::string blank = std::string("\xBA") + std::string(51, ' ') + "\xBA\n";
    return "\n\xC9" + rule + "\xBB\n" + "\xBA LINEMEND.EXE 2.1 Free software, rebuilt for Linux \xBA\n" + blank +
           "\xBA      Converts Apple text files to IBM format.     \xBA\n" + blank +
           "\xBA           Usage: LINEMEND infile outfile          \xBA\n" + "\xC8" + rule + "\xBC\n";
}

TEST(LinemendRun, WrongArgumentCountShowsTheBoxAndOpensNothing) {
    const std::string box = cp437_box();
    // The first element spells out its type because the list's element type is deduced from it;
    // the bare braces after it could not supply one.
    for (const auto& args : {std::vector<std::string>{}, {"in"}, {"in", "out", "more"}}) {
        auto r = run_program("linemend", {.args = args, .files = {{"in", "a\r"}}});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, box);
        // The single file is the prepared input. An output created before the argument count was
        // checked would raise the number to 2.
        EXPECT_EQ(r.files.size(), 1u);
    }
}

TEST(LinemendRun, ConvertsAcrossBlockBoundaries) {
    struct Case {
        std::string name;
        std::string input;
    };
    std::vector<Case> cases = {
        {"empty", ""},
        {"mixed ends", "A\rB\r\nC\n\r\rD"},
        {"only carriage returns", std::string(20000, '\r')},
        {"two blocks of carriage returns and one more", std::string(2 * linemend::in_block_size + 1, '\r')},
    };
    // A carriage return one byte either side of the 8 KiB, 24 KiB and 1 MiB marks, followed
    // by a line feed, another byte or another carriage return; and files that end on the
    // mark with a carriage return.
    for (size_t mark : {size_t{8192}, size_t{24576}, linemend::in_block_size}) {
        for (size_t at : {mark - 2, mark - 1, mark}) {
            const std::string where = " at byte " + std::to_string(at + 1);
            cases.push_back({"cr, lf" + where, text_with_cr(mark + 50, {at}, '\n')});
            cases.push_back({"cr, other" + where, text_with_cr(mark + 50, {at}, 'q')});
            cases.push_back({"cr, cr" + where, text_with_cr(mark + 50, {at, at + 1}, 'q')});
        }
        cases.push_back({"ending in cr at " + std::to_string(mark), text_with_cr(mark, {mark - 1}, 'q')});
        cases.push_back({"ending in cr at " + std::to_string(mark + 1), text_with_cr(mark + 1, {mark}, 'q')});
    }
    for (const auto& c : cases) {
        auto r = run_program("linemend", {.args = {"in.txt", "out.txt"}, .files = {{"in.txt", c.input}}});
        EXPECT_EQ(r.status, 0) << c.name;
        EXPECT_EQ(r.out, "\nConverting....done.\n") << c.name;
        EXPECT_EQ(r.files["out.txt"], model(c.input)) << c.name;
        EXPECT_EQ(r.files["in.txt"], c.input) << c.name;
    }
}

TEST(LinemendRun, ExistingLongerOutputIsReplaced) {
    // The result is 4 bytes against 50000 old ones, so a destination overwritten from the start
    // without being cut would still end in a long run of 'z'.
    auto r = run_program("linemend", {.args = {"in", "out"},
                                      .files = {{"in", "a\rb"}, {"out", std::string(50000, 'z')}}});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.files["out"], "a\r\nb");
}

TEST(LinemendRun, FailuresNameTheFileAndLeaveTheInputAlone) {
    // The hard link needs `in` to exist already, so this step relies on running after the starting
    // files are written. The symbolic link holds the relative name "in", which resolves inside the
    // test folder, and `sub` exists so that "sub/../in" is a valid path.
    auto prepare = [](const fs::path& dir) {
        fs::create_symlink("in", dir / "alias");
        fs::create_hard_link(dir / "in", dir / "hard");
        fs::create_directory(dir / "sub");
    };
    // The input is the program's first open file, descriptor 3.
    struct Case {
        std::vector<std::string> args;
        std::string out;
    } cases[] = {
        {{"missing", "out"}, "\nERROR: Cannot open missing \n"},
        {{"in", "nodir/out"}, "\nERROR: Cannot create nodir/out \n"},
        {{"in", "in"}, "\nERROR: in is the input file \n"},
        {{"in", "./in"}, "\nERROR: ./in is the input file \n"},
        {{"in", "sub/../in"}, "\nERROR: sub/../in is the input file \n"},
        {{"in", "alias"}, "\nERROR: alias is the input file \n"},
        {{"in", "hard"}, "\nERROR: hard is the input file \n"},
        {{"in", "/proc/self/fd/3"}, "\nERROR: /proc/self/fd/3 is the input file \n"},
        {{"in", "/dev/full"}, "\nConverting....ERROR: Disk full\n"},
    };
    for (const auto& c : cases) {
        auto r = run_program("linemend", {.args = c.args, .files = {{"in", "a\rb\r"}}, .prepare = prepare});
        EXPECT_EQ(r.status, 1) << c.out;
        EXPECT_EQ(r.out, c.out);
        // The expected map has `hard` but neither `alias` nor `sub`: links and folders are not
        // part of the result, while a hard link counts as a file of its own.
        EXPECT_EQ(r.files, (std::map<std::string, std::string>{{"in", "a\rb\r"}, {"hard", "a\rb\r"}}))
            << c.out << ": every file as it was, nothing added";
    }
}

TEST(LinemendRun, OutputNamingTheInputInAnotherCaseIsRefusedWhereNamesFoldCase) {
    // Where case matters, "IN" would simply be a new file and the refusal expected below would not
    // apply, so the check has to come before the run.
    if (!testsupport::temp_folder_folds_case())
        GTEST_SKIP() << "the temporary folder's file system tells IN from in: no alias to test";
    auto r = run_program("linemend", {.args = {"in", "IN"}, .files = {{"in", "a\r"}}});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "\nERROR: IN is the input file \n");
    EXPECT_EQ(r.files, (std::map<std::string, std::string>{{"in", "a\r"}}));
}

// Every way a run can fail leaves an existing destination byte for byte as it was and
// no other file behind, with exit code 1 with and without -q. Without it the messages
// are today's, on standard output; with it standard output stays empty and standard
// error holds the error's own text, then the line "linemend: NAME: REASON".
TEST(LinemendRun, FailedRunLeavesTheExistingOutputAsItWasWithAndWithoutQuiet) {
    const size_t block = linemend::in_block_size;
    const std::string input = text_with_cr(block + 2000, {5, block - 1, block + 100}, 'q');  // more than one block
    const std::string old = "keep\r";
    auto folder_for_anyone = [](const fs::path& d) {
        fs::permissions(d, fs::perms::all);
        fs::permissions(d / "out", fs::perms(0444));
    };
    auto with_dir = [](const fs::path& d) { fs::create_directory(d / "adir"); };
    const std::string box = cp437_box();
    struct Case {
        const char* name;
        std::vector<std::string> args;
        std::function<void(const fs::path&)> prepare;
        std::map<std::string, std::string> env;
        bool drop_root;
        std::string message;    // without -q
        std::string quiet_err;  // standard error under -q
    } cases[] = {
        {"wrong number of names", {"in"}, nullptr, {}, false, box,
         box.substr(1) + "linemend: usage: linemend [-q] infile outfile, or linemend [-q] --in-place FILE...\n"},
        {"missing input", {"missing", "out"}, nullptr, {}, false, "\nERROR: Cannot open missing \n",
         "ERROR: Cannot open missing \nlinemend: missing: No such file or directory\n"},
        {"output is the input", {"in", "./in"}, nullptr, {}, false, "\nERROR: ./in is the input file \n",
         "ERROR: ./in is the input file \nlinemend: ./in: is the input file\n"},
        {"folder as output", {"in", "adir"}, with_dir, {}, false, "\nERROR: Cannot create adir \n",
         "ERROR: Cannot create adir \nlinemend: adir: Is a directory\n"},
        {"read-only output", {"in", "out"}, folder_for_anyone, {}, true, "\nERROR: Cannot create out \n",
         "ERROR: Cannot create out \nlinemend: out: Permission denied\n"},
        {"folder as input", {"adir", "out"}, with_dir, {}, false, "\nConverting....\nERROR: Cannot read adir \n",
         "ERROR: Cannot read adir \nlinemend: adir: Is a directory\n"},
        {"read error after the first block", {"in", "out"}, nullptr, testsupport::read_fault_env(2), false,
         "\nConverting....\nERROR: Cannot read in \n", "ERROR: Cannot read in \nlinemend: in: Input/output error\n"},
        {"full disk", {"in", "/dev/full"}, nullptr, {}, false, "\nConverting....ERROR: Disk full\n",
         "ERROR: Disk full\nlinemend: /dev/full: No space left on device\n"},
    };
    for (const auto& c : cases) {
        const std::map<std::string, std::string> files = {{"in", input}, {"out", old}};
        for (bool quiet : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (quiet ? ", -q" : ""));
            std::vector<std::string> args = c.args;
            if (quiet) args.insert(args.begin(), "-q");
            auto r = run_program("linemend", {.args = args, .files = files, .env = c.env, .prepare = c.prepare,
                                              .drop_root = c.drop_root});
            EXPECT_EQ(r.status, 1);
            EXPECT_EQ(r.out, quiet ? "" : c.message);
            EXPECT_EQ(r.err, quiet ? c.quiet_err : "");
            EXPECT_EQ(r.files, files) << "every file as it was, no temporary file left";
        }
    }
}

// Under -q a run that succeeds says nothing at all; the data are as without it.
TEST(LinemendRun, QuietRunSaysNothing) {
    const std::string input = "A\rB\r\nC\n\r\rD\r";
    struct Case {
        std::vector<std::string> args;
        bool to_pipe;
    } cases[] = {{{"-q", "in", "out"}, false}, {{"--quiet", "in", "out"}, false}, {{"-q", "in", "-"}, true},
                 {{"-q", "-", "-"}, true}, {{"-q", "--", "in", "out"}, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args[0] + " " + c.args[1] + " " + c.args[2]);
        auto r = run_program("linemend", {.args = c.args, .files = {{"in", input}}, .stdin_bytes = input});
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(c.to_pipe ? r.out : r.files["out"], model(input));
        if (!c.to_pipe) {
            EXPECT_EQ(r.out, "");
        }
    }
}

// --in-place converts each file into itself and goes on after one that fails: a file it
// cannot read, one it may not write, one in a folder that takes no temporary file, one in
// a sticky folder that keeps it from being renamed over, a folder, a name that is missing. Those are left byte for byte with their modes, the
// others converted with theirs kept (a link written through), and the run ends with 1.
TEST(LinemendRun, InPlaceConvertsEachFileAndGoesOnAfterOneThatFails) {
    const std::string text = "one\rtwo\r\nthree\r";
    const testsupport::in_place_folder folder = testsupport::in_place_folder_of(text);
    const std::map<std::string, std::string>& files = folder.files;
    const std::vector<std::string> names = {"a.txt", "unreadable.txt", "readonly.txt", "missing.txt",
                                            "shut/c.txt", "adir", "sticky/d.txt", "link.txt", "b.txt"};
    const std::string failures[] = {"ERROR: Cannot open unreadable.txt \n", "ERROR: Cannot create readonly.txt \n",
                                    "ERROR: Cannot open missing.txt \n", "ERROR: Cannot create shut/c.txt \n",
                                    "ERROR: Cannot create adir \n", "ERROR: Cannot create sticky/d.txt \n"};
    for (bool quiet : {false, true}) {
        SCOPED_TRACE(quiet ? "-q" : "without -q");
        std::vector<std::string> args = {"--in-place"};
        if (quiet) args.insert(args.begin(), "-q");
        args.insert(args.end(), names.begin(), names.end());
        auto r = run_program("linemend", {.args = args, .files = files, .prepare = folder.prepare, .drop_root = true,
                                          .keep_dir = true});
        auto expected = files;
        for (const char* name : {"a.txt", "b.txt", "target.txt"}) expected[name] = model(text);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.files, expected);
        testsupport::expect_in_place_modes_kept(r.dir);
        EXPECT_EQ(r.out, quiet ? "" : "\nConverting a.txt....done.\n\n" + failures[0] + "\n" + failures[1] + "\n" +
                                          failures[2] + "\n" + failures[3] + "\n" + failures[4] + "\n" + failures[5] +
                                          "\nConverting link.txt....done.\n\nConverting b.txt....done.\n");
        EXPECT_EQ(r.err, quiet ? failures[0] + "linemend: unreadable.txt: Permission denied\n" + failures[1] +
                                     "linemend: readonly.txt: Permission denied\n" + failures[2] +
                                     "linemend: missing.txt: No such file or directory\n" + failures[3] +
                                     "linemend: shut/c.txt: Permission denied\n" + failures[4] +
                                     "linemend: adir: not a regular file\n" + failures[5] +
                                     "linemend: sticky/d.txt: cannot be replaced by a renamed temporary file\n"
                               : "");
        fs::permissions(r.dir / "shut", fs::perms::all);
        fs::remove_all(r.dir);
    }
}

// A destination replaced whole (modes kept, a link written through, a device written
// directly), a run stopped by a signal mid-write, and a destination that can no longer
// take the finished file: each leaves no temporary file.
testsupport::converter_case linemend_case() {
    const std::string input = "a\rb";
    return {"linemend", "", input, model(input), [](const std::string&) { return std::string("\nConverting....done.\n"); }};
}

TEST(LinemendRun, SuccessfulRunReplacesTheDestinationWhole) {
    testsupport::expect_destination_replaced_whole(linemend_case());
}

TEST(LinemendRun, SignalInTheMiddleOfTheWriteLeavesTheOldOutput) {
    testsupport::expect_signal_mid_write_keeps_old_output(linemend_case());
}

TEST(LinemendRun, DestinationThatCannotTakeTheFinishedFileFailsTheRun) {
    testsupport::expect_vanished_destination_fails(linemend_case(), 1, "\nConverting....\nERROR: Cannot create out \n",
                                                   "ERROR: Cannot create out \nlinemend: out: Is a directory\n");
}

TEST(LinemendRun, HelpAndVersionGoToStandardOutputWithStatusZero) {
    testsupport::expect_opening_answered("linemend", cp437_box(),
                                         std::string("linemend 2.1 (converters ") + CONVERTERS_VERSION + ")\n");
}

// "-" reads standard input or writes standard output; the data then come out byte for
// byte as the file form writes them, and the messages move to standard error whenever
// standard output carries the data.
TEST(LinemendRun, PipeFormsGiveTheFileFormsBytes) {
    const size_t block = linemend::in_block_size;
    testsupport::expect_pipe_forms_give_file_forms_bytes(
        "linemend", "",
        {"", "A\rB\r\nC\n\r\rD\r", text_with_cr(block + 9000, {8191, block - 1}, 'q'), std::string(20000, '\r')},
        [](const std::string&, const std::string&, const std::string& file_form) { return file_form; });
}

// A standard stream that is open on the input file is refused as a named output would
// be; a stream on another file is written.
TEST(LinemendRun, StandardStreamOnTheInputIsRefused) {
    // A shell is needed to set up the redirections. With `exec` the program replaces the shell, so
    // the status and output seen are its own.
    const std::string sh_linemend = "exec " + testsupport::program_path("linemend") + " ";
    // The redirections use >> because > would empty `in` before the program starts. With "-" as
    // output the refusal goes to standard error and names "-"; with a named output it goes to
    // standard output. In the last case the data are appended, giving "olda\r\nb".
    struct Case {
        std::string command;
        int status;
        std::string out, err, other;
    } cases[] = {
        {"in - >> in", 1, "", "\nERROR: - is the input file \n", "old"},
        {"- in < in", 1, "\nERROR: in is the input file \n", "", "old"},
        {"- - < in >> in", 1, "", "\nERROR: - is the input file \n", "old"},
        {"in - >> other", 0, "", "\nConverting....done.\n", "old" + model("a\rb")},
    };
    for (const auto& c : cases) {
        auto r = run_program("/bin/sh", {.args = {"-c", sh_linemend + c.command},
                                         .files = {{"in", "a\rb"}, {"other", "old"}}});
        EXPECT_EQ(r.status, c.status) << c.command;
        EXPECT_EQ(r.out, c.out) << c.command;
        EXPECT_EQ(r.err, c.err) << c.command;
        EXPECT_EQ(r.files, (std::map<std::string, std::string>{{"in", "a\rb"}, {"other", c.other}})) << c.command;
    }
}

// The code page 437 box drawn in UTF-8: what a terminal that shows UTF-8 needs.
std::string in_utf8(const std::string& cp437) {
    // Keys and the bytes looked up are both plain char, so values above 0x7F match whether char is
    // signed or not. Each of the six pieces becomes three bytes in UTF-8; other characters pass
    // through unchanged.
    const std::map<char, std::string> pieces = {
        {'\xC9', "\u2554"}, {'\xBB', "\u2557"}, {'\xC8', "\u255A"},
        {'\xBC', "\u255D"}, {'\xCD', "\u2550"}, {'\xBA', "\u2551"},
    };
    std::string out;
    for (char c : cp437) {
        auto it = pieces.find(c);
        out += it != pieces.end() ? it->second : std::string(1, c);
    }
    return out;
}

// On a terminal whose locale's character set is UTF-8 the box is drawn in UTF-8; any
// other terminal, and every file or pipe, gets the code page 437 bytes.
TEST(LinemendRun, UsageBoxOnAUtf8TerminalIsDrawnInUtf8) {
    struct Case {
        std::vector<std::string> args;
        std::string locale;
        bool utf8;
        int status;
    } cases[] = {
        {{}, "C.UTF-8", true, 1},
        {{"--help"}, "C.UTF-8", true, 0},
        {{}, "C", false, 1},
        {{"--help"}, "POSIX", false, 0},
    };
    for (const auto& c : cases) {
        const std::string label = (c.args.empty() ? "no arguments" : c.args[0]) + " in " + c.locale;
        // Running the same locale into a pipe shows that UTF-8 in the environment is not enough to
        // change the bytes: the output must also be a terminal.
        auto piped = run_program("linemend", {.args = c.args, .env = {{"LC_ALL", c.locale}}});
        auto shown = testsupport::run_on_terminal("linemend", c.args, {{"LC_ALL", c.locale}});
        EXPECT_EQ(piped.status, c.status) << label;
        EXPECT_EQ(shown.status, c.status) << label;
        EXPECT_EQ(piped.out, cp437_box()) << label << ": a pipe gets the code page 437 bytes";
        EXPECT_EQ(shown.shown, c.utf8 ? in_utf8(piped.out) : piped.out) << label;
    }
}

}  // namespace
