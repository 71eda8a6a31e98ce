// flatchar run end to end: its messages, exit codes and files for every form of the
// command line, its failures, the in-place form and the standard streams.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <map>
#include <string>

#include "flatchar/char_map.h"
#include "flatchar/flatchar.h"
#include "support/converter_checks.h"
#include "support/faults.h"
#include "support/run_program.h"

namespace {

using testsupport::run_program;
using testsupport::run_request;
namespace fs = std::filesystem;

// Ends without a newline because the pieces joined to it (the usage text, the converting line, the
// errors) bring their own leading "\n\n". Whole outputs are compared byte for byte, so a newline
// added here would fail nearly all of these tests.
const std::string banner =
    "\n\nFLATCHAR Version 1.00"
    "\n\nCharacter map filter for code page 437 text."
    "\nFree software: copy, change and share it.";

// Starts with the two newlines that part it from the banner. The expectations for -q drop them
// with substr(2), so the text must keep exactly two at the front.
const std::string usage =
    "\n\nFLATCHAR is used to convert HIGH ASCII characters in a"
    "\ntext file to eqivalent standard ASCII characters, using"
    "\nan optional alternate character map file if desired."
    "\n\nUSAGE:  FLATCHAR INFILE OUTFILE [MAPFILE]\n";

// Takes the names as the program prints them, so callers pass them already in upper case or
// through upper_name(). The text stops after the dots with no newline; the "\nFinished!" that
// callers append closes the line.
std::string converting(const std::string& in, const std::string& out) {
    return "\n\nConverting HIGH ASCII characters in " + in + " to\nstandard ASCII and writing them to " +
           out + "...";
}

// Test data in which 256 bytes from a multiple of 256 hold each byte value once, so an input of
// that length or more exercises the whole map.
std::string all_bytes(size_t size) {
    std::string s(size, '\0');
    // 7 is odd, so i * 7 modulo 256 takes all 256 values before it repeats. Adding i / 256 shifts
    // each row by one more: byte 0 is 0, and byte 256 is (1792 + 1) & 0xFF = 1, so data moved by
    // one row are noticed. The pattern as a whole repeats after 65536 bytes.
    for (size_t i = 0; i < size; ++i) s[i] = static_cast<char>((i * 7 + i / 256) & 0xFF);
    return s;
}

// Works out the expected output from the same table the program is built on. These tests therefore
// check that the bytes pass through the run complete and in order; the table's own values are
// checked in the character map tests.
std::string through_builtin(const std::string& in) {
    std::string out = in;
    // The inner cast matters where char is signed: there 0xB3 is -77, which as an index would lie
    // far outside the 256 entries. As uint8_t it is 179.
    for (char& c : out) c = static_cast<char>(flatchar::builtin_map[static_cast<uint8_t>(c)]);
    return out;
}

TEST(FlatcharRun, WrongArgumentCountShowsUsageAndOpensNothing) {
    // No name, one name and four names surround the accepted two and three. The first list is
    // written out as a vector because the type of the whole braced range is deduced from it; the
    // bare lists after it are then converted to that type.
    for (const auto& args : {std::vector<std::string>{}, {"a"}, {"a", "b", "c", "d"}}) {
        auto r = run_program("flatchar", {.args = args, .files = {{"a", "x"}}});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, banner + usage);
        EXPECT_EQ(r.files.size(), 1u) << "only the input given to the folder";
    }
}

TEST(FlatcharRun, ConvertsThroughTheBuiltinMapAtBlockBoundaries) {
    // Empty, and one byte either side of the 8 KiB, 24 KiB and 1 MiB marks and of two
    // whole blocks (a file of whole blocks ends on a read of 0).
    const size_t block = flatchar::block_size;
    // The constants are written as size_t{...} because a braced range needs one common type, and
    // block_size has already given the others theirs. The last two sizes need a third read: for 2
    // * block it finds the end of the file, for 2 * block + 1 it brings a single byte.
    for (size_t size : {size_t{0}, size_t{8191}, size_t{8192}, size_t{8193}, size_t{24575}, size_t{24576},
                        size_t{24577}, block - 1, block, block + 1, 2 * block, 2 * block + 1}) {
        std::string input = all_bytes(size);
        auto r = run_program("flatchar", {.args = {"in.txt", "out.txt"}, .files = {{"in.txt", input}}});
        EXPECT_EQ(r.status, 0) << size;
        EXPECT_EQ(r.out, banner + converting("IN.TXT", "OUT.TXT") + "\nFinished!\n") << size;
        EXPECT_EQ(r.files["out.txt"], through_builtin(input)) << size;
        EXPECT_EQ(r.files["in.txt"], input);
    }
}

// Uses two maps whose effect cannot be confused with the built-in one: the identity map must give
// the input back, although the built-in map changes the high bytes, and the reversed map must
// change even the low ones.
TEST(FlatcharRun, MapFileOfExactly256BytesReplacesTheBuiltinMap) {
    std::string identity(256, '\0'), reverse(256, '\0');
    for (int i = 0; i < 256; ++i) {
        identity[static_cast<size_t>(i)] = static_cast<char>(i);
        reverse[static_cast<size_t>(i)] = static_cast<char>(255 - i);
    }
    // Long enough to hold all 256 byte values many times over, so a single entry taken from the
    // built-in map instead of the file would show in the comparison.
    std::string input = all_bytes(30000);
    auto same = run_program("flatchar", {.args = {"in", "out", "id.map"},
                                         .files = {{"in", input}, {"id.map", identity}}});
    EXPECT_EQ(same.status, 0);
    EXPECT_EQ(same.out, banner + converting("IN", "OUT") + "\nFinished!\n");
    EXPECT_EQ(same.files["out"], input);

    // Entry i of the reversed map is 255 - i, so 0x01 (1) becomes 254, which is 0xFE, and 0xFE
    // becomes 1. The two bytes change places.
    auto flipped = run_program("flatchar", {.args = {"in", "out", "rev.map"},
                                            .files = {{"in", "\x01\xfe"}, {"rev.map", reverse}}});
    EXPECT_EQ(flipped.status, 0);
    EXPECT_EQ(flipped.files["out"], "\xfe\x01");
}

TEST(FlatcharRun, MapFileOfAnyOtherLengthIsRefused) {
    // An empty file, one byte too few, one byte too many, and a file far too long. The long ones
    // show that the program does not simply take the first 256 bytes and ignore the rest.
    for (size_t size : {size_t{0}, size_t{255}, size_t{257}, size_t{1} << 20}) {
        auto r = run_program("flatchar", {.args = {"in", "out", "bad.map"},
                                          .files = {{"in", "abc"}, {"bad.map", std::string(size, 'x')}}});
        EXPECT_EQ(r.status, 3) << size;
        EXPECT_EQ(r.out, banner + "\n\nERROR:  Invalid remap character set\n") << size;
        // Uses count() because operator[] would add an empty "out" entry to the map, and the size
        // check on the next line would then see three files instead of two.
        EXPECT_EQ(r.files.count("out"), 0u) << "the map is checked before the output exists";
        EXPECT_EQ(r.files.size(), 2u) << size;
    }
}

TEST(FlatcharRun, OpenFailuresNameWhatFailed) {
    // When the input cannot be opened, the output is still tried, so one message can name both
    // failures; the third and fourth rows pin that down. The last row has good names and a missing
    // map, and must not leave an out.txt behind.
    struct Case {
        std::vector<std::string> args;
        std::string message;
    } cases[] = {
        {{"missing.txt", "out.txt"}, "\n\nERROR:  Unable to open MISSING.TXT\n"},
        {{"in.txt", "nodir/out.txt"}, "\n\nERROR:  Unable to create/open NODIR/OUT.TXT\n"},
        {{"missing.txt", "nodir/out.txt"},
         "\n\nERROR:  Unable to open MISSING.TXT or create/open NODIR/OUT.TXT\n"},
        {{"missing.txt", "adir"}, "\n\nERROR:  Unable to open MISSING.TXT or create/open ADIR\n"},
        {{"in.txt", "out.txt", "none.map"}, "\n\nERROR:  Unable to open NONE.MAP\n"},
    };
    for (const auto& c : cases) {
        // The folder "adir" is made for each row, though only one uses it as an output, which
        // fails because a folder cannot be opened for writing.
        auto r = run_program("flatchar", {.args = c.args, .files = {{"in.txt", "text"}},
                                          .prepare = [](const fs::path& d) { fs::create_directory(d / "adir"); }});
        EXPECT_EQ(r.status, 2) << c.message;
        EXPECT_EQ(r.out, banner + c.message);
        // Compares names and contents together, so this catches an output that was created and
        // also an input that was altered. The expected map leaves out "adir", since it lists files
        // and not folders.
        EXPECT_EQ(r.files, (std::map<std::string, std::string>{{"in.txt", "text"}})) << "nothing created";
    }
}

TEST(FlatcharRun, OutputThatIsTheInputOrTheMapIsRefusedUntouched) {
    std::string map(256, 'm');
    // Gives the same two files further names. It relies on in.txt and x.map being in the folder
    // already, because a hard link can only be made to a file that exists. The folder "sub" is
    // needed for the path sub/../in.txt to resolve.
    auto prepare = [](const fs::path& dir) {
        // The target is relative and is resolved from the folder that holds the link, so it leads
        // to the in.txt beside it wherever the test folder lies.
        fs::create_symlink("in.txt", dir / "link.txt");
        fs::create_hard_link(dir / "in.txt", dir / "hard.txt");
        fs::create_hard_link(dir / "x.map", dir / "hard.map");
        fs::create_directory(dir / "sub");
    };
    // The hard links appear here as files with their partner's contents; the symbolic link is not
    // listed. The input begins with 0xB3, which the built-in map turns into '|', so a conversion
    // over the input would change these bytes.
    const std::map<std::string, std::string> files = {
        {"in.txt", "\xb3 text"}, {"hard.txt", "\xb3 text"}, {"x.map", map}, {"hard.map", map}};
    // The input is the program's first open file (descriptor 3), the map its second.
    struct Case {
        std::vector<std::string> args;
        std::string message;
    } cases[] = {
        {{"in.txt", "in.txt"}, "\n\nERROR:  Output IN.TXT would overwrite IN.TXT\n"},
        {{"in.txt", "./in.txt"}, "\n\nERROR:  Output ./IN.TXT would overwrite IN.TXT\n"},
        {{"in.txt", "sub/../in.txt"}, "\n\nERROR:  Output SUB/../IN.TXT would overwrite IN.TXT\n"},
        {{"in.txt", "link.txt"}, "\n\nERROR:  Output LINK.TXT would overwrite IN.TXT\n"},
        {{"in.txt", "hard.txt"}, "\n\nERROR:  Output HARD.TXT would overwrite IN.TXT\n"},
        {{"in.txt", "/proc/self/fd/3"}, "\n\nERROR:  Output /PROC/SELF/FD/3 would overwrite IN.TXT\n"},
        {{"in.txt", "x.map", "x.map"}, "\n\nERROR:  Output X.MAP would overwrite X.MAP\n"},
        {{"in.txt", "hard.map", "x.map"}, "\n\nERROR:  Output HARD.MAP would overwrite X.MAP\n"},
        {{"in.txt", "/proc/self/fd/4", "x.map"},
         "\n\nERROR:  Output /PROC/SELF/FD/4 would overwrite X.MAP\n"},
        {{"in.txt", "in.txt", "in.txt"}, "\n\nERROR:  Output IN.TXT would overwrite IN.TXT\n"},
    };
    // In the last row in.txt is also the map. It is 6 bytes long and would be refused with status
    // 3 as a map, yet the row expects status 2: the overwrite check has to come before the check
    // of the map's length.
    for (const auto& c : cases) {
        auto r = run_program("flatchar", {.args = c.args,
                                          .files = {{"in.txt", "\xb3 text"}, {"x.map", map}},
                                          .prepare = prepare});
        EXPECT_EQ(r.status, 2) << c.message;
        EXPECT_EQ(r.out, banner + c.message);
        EXPECT_EQ(r.files, files) << c.message << "every file as it was, nothing added";
    }
}

TEST(FlatcharRun, OutputNamingTheInputInAnotherCaseIsRefusedWhereNamesFoldCase) {
    // GTEST_SKIP returns from the test. Where case matters, IN.TXT is a new file of its own and
    // the run would rightly succeed, so the expectations below hold only on a file system that
    // folds case.
    if (!testsupport::temp_folder_folds_case())
        GTEST_SKIP() << "the temporary folder's file system tells IN.TXT from in.txt: no alias to test";
    auto r = run_program("flatchar", {.args = {"in.txt", "IN.TXT"}, .files = {{"in.txt", "\xb3 text"}}});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, banner + "\n\nERROR:  Output IN.TXT would overwrite IN.TXT\n");
    EXPECT_EQ(r.files, (std::map<std::string, std::string>{{"in.txt", "\xb3 text"}}));
}

TEST(FlatcharRun, ReadAndWriteErrorsAreReportedAfterFinished) {
    // On Linux a folder can be opened for reading, and only the read itself fails. The error
    // therefore comes after the "Converting" line, with status 4 and not the 2 of a failed open.
    auto unreadable = run_program("flatchar", {.args = {"adir", "out"},
                                               .prepare = [](const fs::path& d) { fs::create_directory(d / "adir"); }});
    EXPECT_EQ(unreadable.status, 4);
    EXPECT_EQ(unreadable.out, banner + converting("ADIR", "OUT") +
                                  "\nFinished!\n\nERROR:  Reading from ADIR - Is a directory\n");
    EXPECT_EQ(unreadable.files.count("out"), 0u);

    // /dev/full opens normally and refuses each write with "No space left on device", which gives
    // a full disk without filling one.
    auto full = run_program("flatchar", {.args = {"in", "/dev/full"}, .files = {{"in", "abc"}}});
    EXPECT_EQ(full.status, 4);
    EXPECT_EQ(full.out, banner + converting("IN", "/DEV/FULL") +
                            "\nFinished!\n\nERROR:  Writing to /DEV/FULL - No space left on device\n");
    EXPECT_EQ(full.files["in"], "abc");
}

// Every way a run can fail leaves an existing destination byte for byte as it was and
// no other file behind, with the same exit code with and without -q. Without it the
// messages are today's, on standard output; with it standard output stays empty and
// standard error holds the error's own text, then the line "flatchar: NAME: REASON".
TEST(FlatcharRun, FailedRunLeavesTheExistingOutputAsItWasWithAndWithoutQuiet) {
    const std::string input = all_bytes(flatchar::block_size + 5000);  // more than one block
    const std::string old = "keep\xb3";
    // Replacing a file by renaming needs write permission on its folder only. Opening the folder
    // to all leaves the file's own mode 0444 as the one reason to refuse, so the row shows that
    // the program respects the mode of the existing output.
    auto folder_for_anyone = [](const fs::path& d) {
        fs::permissions(d, fs::perms::all);
        fs::permissions(d / "out.txt", fs::perms(0444));
    };
    auto with_dir = [](const fs::path& d) { fs::create_directory(d / "adir"); };
    const std::string done = "\nFinished!";
    struct Case {
        const char* name;
        std::vector<std::string> args;
        std::map<std::string, std::string> extra_files;
        // An empty function (nullptr) in the rows that need nothing beyond the files.
        std::function<void(const fs::path&)> prepare;
        // Filled only in the row for a read error, whose fault is set with the argument 2. That is
        // why the input must be longer than one block: a shorter one would not show a failure
        // after data had already been converted.
        std::map<std::string, std::string> env;
        // True for the read-only row: root passes permission checks whatever the mode says, so the
        // refusal can only be seen when the program runs as an ordinary user.
        bool drop_root;
        int status;
        std::string message;    // after the banner, without -q
        std::string quiet_err;  // standard error under -q
    } cases[] = {
        {"wrong number of names", {"in.txt"}, {}, nullptr, {}, false, 1, usage,
         usage.substr(2) + "flatchar: usage: flatchar [-q] INFILE OUTFILE [MAPFILE], or flatchar [-q] --in-place "
                           "[--map MAPFILE] FILE...\n"},
        {"missing input", {"missing.txt", "out.txt"}, {}, nullptr, {}, false, 2,
         "\n\nERROR:  Unable to open MISSING.TXT\n",
         "ERROR:  Unable to open MISSING.TXT\nflatchar: missing.txt: No such file or directory\n"},
        {"missing input and output folder", {"missing.txt", "nodir/out.txt"}, {}, nullptr, {}, false, 2,
         "\n\nERROR:  Unable to open MISSING.TXT or create/open NODIR/OUT.TXT\n",
         "ERROR:  Unable to open MISSING.TXT or create/open NODIR/OUT.TXT\n"
         "flatchar: missing.txt: No such file or directory\nflatchar: nodir/out.txt: No such file or directory\n"},
        {"output is the input", {"in.txt", "./in.txt"}, {}, nullptr, {}, false, 2,
         "\n\nERROR:  Output ./IN.TXT would overwrite IN.TXT\n",
         "ERROR:  Output ./IN.TXT would overwrite IN.TXT\nflatchar: ./in.txt: would overwrite in.txt\n"},
        {"missing map", {"in.txt", "out.txt", "none.map"}, {}, nullptr, {}, false, 2,
         "\n\nERROR:  Unable to open NONE.MAP\n",
         "ERROR:  Unable to open NONE.MAP\nflatchar: none.map: No such file or directory\n"},
        {"255-byte map", {"in.txt", "out.txt", "short.map"}, {{"short.map", std::string(255, 'x')}}, nullptr, {},
         false, 3, "\n\nERROR:  Invalid remap character set\n",
         "ERROR:  Invalid remap character set\nflatchar: short.map: not exactly 256 bytes long\n"},
        {"257-byte map", {"in.txt", "out.txt", "long.map"}, {{"long.map", std::string(257, 'x')}}, nullptr, {},
         false, 3, "\n\nERROR:  Invalid remap character set\n",
         "ERROR:  Invalid remap character set\nflatchar: long.map: not exactly 256 bytes long\n"},
        {"folder as map", {"in.txt", "out.txt", "adir"}, {}, with_dir, {}, false, 3,
         "\n\nERROR:  Invalid remap character set\n",
         "ERROR:  Invalid remap character set\nflatchar: adir: Is a directory\n"},
        {"folder as output", {"in.txt", "adir"}, {}, with_dir, {}, false, 2,
         "\n\nERROR:  Unable to create/open ADIR\n",
         "ERROR:  Unable to create/open ADIR\nflatchar: adir: Is a directory\n"},
        {"folder as input", {"adir", "out.txt"}, {}, with_dir, {}, false, 4,
         converting("ADIR", "OUT.TXT") + done + "\n\nERROR:  Reading from ADIR - Is a directory\n",
         "ERROR:  Reading from ADIR - Is a directory\nflatchar: adir: Is a directory\n"},
        {"read error after the first block", {"in.txt", "out.txt"}, {}, nullptr, testsupport::read_fault_env(2),
         false, 4,
         converting("IN.TXT", "OUT.TXT") + done + "\n\nERROR:  Reading from IN.TXT - Input/output error\n",
         "ERROR:  Reading from IN.TXT - Input/output error\nflatchar: in.txt: Input/output error\n"},
        {"read-only output", {"in.txt", "out.txt"}, {}, folder_for_anyone, {}, true, 2,
         "\n\nERROR:  Unable to create/open OUT.TXT\n",
         "ERROR:  Unable to create/open OUT.TXT\nflatchar: out.txt: Permission denied\n"},
        {"full disk", {"in.txt", "/dev/full"}, {}, nullptr, {}, false, 4,
         converting("IN.TXT", "/DEV/FULL") + done + "\n\nERROR:  Writing to /DEV/FULL - No space left on device\n",
         "ERROR:  Writing to /DEV/FULL - No space left on device\nflatchar: /dev/full: No space left on device\n"},
    };
    for (const auto& c : cases) {
        std::map<std::string, std::string> files = {{"in.txt", input}, {"out.txt", old}};
        // insert() does not replace names that are already there, so an extra file can add to
        // in.txt and out.txt but not change them.
        files.insert(c.extra_files.begin(), c.extra_files.end());
        for (bool quiet : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (quiet ? ", -q" : ""));
            std::vector<std::string> args = c.args;
            // Put in front of the names, so the same argument list serves both forms of the run.
            if (quiet) args.insert(args.begin(), "-q");
            auto r = run_program("flatchar", {.args = args, .files = files, .env = c.env, .prepare = c.prepare,
                                              .drop_root = c.drop_root});
            EXPECT_EQ(r.status, c.status);
            // The loud and quiet forms are mirror images: one stream carries the whole text and
            // the other must be empty. Checking both catches a message sent to the wrong stream as
            // well as one sent to both.
            EXPECT_EQ(r.out, quiet ? "" : banner + c.message);
            EXPECT_EQ(r.err, quiet ? c.quiet_err : "");
            EXPECT_EQ(r.files, files) << "every file as it was, no temporary file left";
        }
    }
}

// Under -q a run that succeeds says nothing at all; the data are as without it.
TEST(FlatcharRun, QuietRunSaysNothing) {
    // The bytes go 0, 7, 14 and so on to 126 and then 133, which is 0x85, a UTF-8 continuation
    // byte with no lead byte before it. The input is thus not valid UTF-8, and the note about
    // UTF-8, which -q does not silence, stays out of standard error.
    const std::string input = all_bytes(3000);
    struct Case {
        std::vector<std::string> args;
        // True where the output is "-". Standard output then holds the converted data, so it is
        // compared with them; in the other rows it must be empty.
        bool to_pipe;
    } cases[] = {{{"-q", "in.txt", "out.txt"}, false}, {{"--quiet", "in.txt", "out.txt"}, false},
                 {{"-q", "in.txt", "-"}, true}, {{"-q", "-", "-"}, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args[0] + " " + c.args[1] + " " + c.args[2]);
        // Standard input is supplied to all rows, but only "- -" reads it. It holds the same bytes
        // as in.txt, so one expected result fits all four.
        auto r = run_program("flatchar", {.args = c.args, .files = {{"in.txt", input}}, .stdin_bytes = input});
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(c.to_pipe ? r.out : r.files["out.txt"], through_builtin(input));
        if (!c.to_pipe) {
            EXPECT_EQ(r.out, "");
        }
    }
}

// A destination replaced whole (modes kept, a link written through, a device written
// directly), a run stopped by a signal mid-write, and a destination that can no longer
// take the finished file: each leaves no temporary file.
testsupport::converter_case flatchar_case() {
    const std::string input = "\xb3 short";
    // The last member is a function because the destination's name is chosen by the check that
    // uses this case; it builds the messages for the name it is given. The input name is fixed as
    // IN.TXT.
    return {"flatchar", ".txt", input, through_builtin(input), [](const std::string& dest) {
                return banner + converting("IN.TXT", flatchar::upper_name(dest.c_str())) + "\nFinished!\n";
            }};
}

TEST(FlatcharRun, SuccessfulRunReplacesTheDestinationWhole) {
    testsupport::expect_destination_replaced_whole(flatchar_case());
}

TEST(FlatcharRun, SignalInTheMiddleOfTheWriteLeavesTheOldOutput) {
    testsupport::expect_signal_mid_write_keeps_old_output(flatchar_case());
}

TEST(FlatcharRun, DestinationThatCannotTakeTheFinishedFileFailsTheRun) {
    // Status 5 sets this failure apart from a failed open (2) and a failed read or write (4).
    // "Finished!" is still printed, since all data were converted and only putting the file in
    // place failed: a file cannot be renamed over a folder.
    testsupport::expect_vanished_destination_fails(
        flatchar_case(), 5, banner + converting("IN.FIFO", "OUT.TXT") + "\nFinished!\n\nERROR:  Closing OUT.TXT\n",
        "ERROR:  Closing OUT.TXT\nflatchar: out.txt: Is a directory\n");
}

// --in-place converts each file into itself and goes on after one that fails: a file it
// cannot read, one it may not write, one in a folder that takes no temporary file, one in
// a sticky folder that keeps it from being renamed over, a name that is missing. Those are left byte for byte with their modes, the others converted
// with theirs kept (a link written through), and the run ends with the highest status.
TEST(FlatcharRun, InPlaceConvertsEachFileAndGoesOnAfterOneThatFails) {
    // Begins with 0xB3, a continuation byte without a lead byte, so the text is not valid UTF-8.
    // Otherwise the note about UTF-8 would appear on standard error, which must be empty here
    // without -q.
    const std::string text = "\xb3 caf\x82 \xc9\xcd\xbb";
    const std::string map(256, 'm');
    const testsupport::in_place_folder folder = testsupport::in_place_folder_of(text);
    const std::map<std::string, std::string>& files = folder.files;
    // The order decides the order of the messages checked below. The failing names stand between
    // ones that succeed, so link.txt and b.txt are converted only if the run really goes on.
    const std::vector<std::string> names = {"a.txt", "unreadable.txt", "readonly.txt", "missing.txt",
                                            "shut/c.txt", "sticky/d.txt", "link.txt", "b.txt"};
    for (bool with_map : {false, true}) {
        for (bool quiet : {false, true}) {
            SCOPED_TRACE(std::string(with_map ? "--map" : "built-in map") + (quiet ? ", -q" : ""));
            std::vector<std::string> args = {"--in-place"};
            if (with_map) args.insert(args.end(), {"--map", "m.map"});
            if (quiet) args.insert(args.begin(), "-q");
            args.insert(args.end(), names.begin(), names.end());
            auto all_files = files;
            // The map file is in the folder in both forms, used or not, so the expected files
            // differ only in the converted contents.
            all_files["m.map"] = map;
            // The rights that make files fail mean nothing to root, hence drop_root. The folder is
            // kept after the run because the modes are read from it below, and this test must then
            // remove it itself.
            auto r = run_program("flatchar", {.args = args, .files = all_files, .prepare = folder.prepare, .drop_root = true,
                                              .keep_dir = true});
            // The map sends all bytes to 'm', so the ten bytes of the text become ten times 'm', a
            // result the built-in map does not give.
            const std::string converted = with_map ? std::string(text.size(), 'm') : through_builtin(text);
            auto expected = all_files;
            // The command names link.txt, but the file that changes is target.txt: the link is
            // written through and not replaced by a file.
            for (const char* name : {"a.txt", "b.txt", "target.txt"}) expected[name] = converted;
            EXPECT_EQ(r.status, 2);
            EXPECT_EQ(r.files, expected);
            testsupport::expect_in_place_modes_kept(r.dir);
            auto done = [](const std::string& name) { return converting(name, name) + "\nFinished!\n"; };
            // Held without leading newlines so that both forms can use them: the loud form puts
            // "\n\n" before each, and the quiet form prints them bare, each followed by its line
            // with the reason.
            const std::string failures[] = {
                "ERROR:  Unable to open UNREADABLE.TXT\n", "ERROR:  Unable to create/open READONLY.TXT\n",
                "ERROR:  Unable to open MISSING.TXT\n", "ERROR:  Unable to create/open SHUT/C.TXT\n",
                "ERROR:  Unable to create/open STICKY/D.TXT\n"};
            // Follows the order of the names: a.txt, the five failures, then the link and b.txt.
            // No "\n\n" is added before a done() part because converting() starts with its own.
            EXPECT_EQ(r.out, quiet ? "" : banner + done("A.TXT") + "\n\n" + failures[0] + "\n\n" + failures[1] +
                                              "\n\n" + failures[2] + "\n\n" + failures[3] + "\n\n" + failures[4] +
                                              done("LINK.TXT") + done("B.TXT"));
            EXPECT_EQ(r.err, quiet ? failures[0] + "flatchar: unreadable.txt: Permission denied\n" + failures[1] +
                                         "flatchar: readonly.txt: Permission denied\n" + failures[2] +
                                         "flatchar: missing.txt: No such file or directory\n" + failures[3] +
                                         "flatchar: shut/c.txt: Permission denied\n" + failures[4] +
                                         "flatchar: sticky/d.txt: cannot be replaced by a renamed temporary file\n"
                                   : "");
            // Must come before remove_all(): an ordinary user could not delete what lies in a
            // folder that is closed to writing.
            fs::permissions(r.dir / "shut", fs::perms::all);
            fs::remove_all(r.dir);
        }
    }
}

// The in-place form refuses what it cannot convert before any file is touched: a bad map
// file, no file at all, --map without the in-place form.
TEST(FlatcharRun, InPlaceRefusesABadCommandLineOrMapBeforeAnyFile) {
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string message;
    } cases[] = {
        {{"--in-place"}, 1, usage},
        {{"--in-place", "--map"}, 1, usage},
        {{"--map", "x.map", "a.txt", "b.txt"}, 1, usage},
        {{"--in-place", "--map", "short.map", "a.txt"}, 3, "\n\nERROR:  Invalid remap character set\n"},
        {{"--in-place", "--map", "none.map", "a.txt"}, 2, "\n\nERROR:  Unable to open NONE.MAP\n"},
    };
    // x.map has a valid length, so the row that gives --map without --in-place is refused for its
    // form and not for its map. The single byte 0xB3 in a.txt would turn into '|' if the file were
    // converted.
    const std::map<std::string, std::string> files = {{"a.txt", "\xb3"}, {"short.map", "abc"}, {"x.map", std::string(256, 'x')}};
    for (const auto& c : cases) {
        auto r = run_program("flatchar", {.args = c.args, .files = files});
        EXPECT_EQ(r.status, c.status) << c.args.size();
        EXPECT_EQ(r.out, banner + c.message) << c.args.size();
        EXPECT_EQ(r.files, files) << c.args.size();
    }
}

// Valid UTF-8 with multi-byte sequences is noted on standard error, with and without -q,
// and converted all the same; code page 437, plain ASCII and byte strings that break the
// UTF-8 rules are not.
TEST(FlatcharRun, NotesInputThatLooksLikeUtf8) {
    const size_t block = flatchar::block_size;
    // The lead byte 0xC3 is the last byte of the first block and 0xA9 the first of the second. The
    // sequence is recognised only if the check carries its state from one block to the next.
    std::string split = std::string(block - 1, 'a') + "\xc3\xa9 across the block boundary";
    struct Case {
        const char* name;
        std::string input;
        // The false rows each break one rule: 0xC0 0xAF spells 0x2F, '/', in two bytes where one
        // is enough; 0xED 0xA0 0x80 is U+D800; 0xF4 0x90 0x80 0x80 is U+110000. The last row shows
        // that the whole input is judged, since one bad byte after a good sequence is enough to
        // withhold the note.
        bool noted;
    } cases[] = {
        {"two-byte sequence", "Caf\xc3\xa9", true},
        {"four-byte sequence", "smile \xf0\x9f\x98\x80.", true},
        {"sequence split by the block boundary", split, true},
        {"code page 437", "Caf\x82 \xb3\xc4\xb3", false},
        {"plain ASCII", "plain text\r\n", false},
        {"empty", "", false},
        {"sequence cut short at the end", "Caf\xc3", false},
        {"overlong form", "\xc0\xaf", false},
        {"surrogate", "\xed\xa0\x80", false},
        {"past U+10FFFF", "\xf4\x90\x80\x80", false},
        {"valid, then a stray continuation byte", "Caf\xc3\xa9\xa9", false},
    };
    // Gives the name as it was typed, unlike the messages after the banner, which print it in
    // upper case.
    const std::string note = "flatchar: in.txt: input looks like UTF-8, not code page 437\n";
    for (const auto& c : cases) {
        for (bool quiet : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (quiet ? ", -q" : ""));
            std::vector<std::string> args = {"in.txt", "out.txt"};
            if (quiet) args.insert(args.begin(), "-q");
            auto r = run_program("flatchar", {.args = args, .files = {{"in.txt", c.input}}});
            EXPECT_EQ(r.status, 0);
            EXPECT_EQ(r.out, quiet ? "" : banner + converting("IN.TXT", "OUT.TXT") + "\nFinished!\n");
            EXPECT_EQ(r.err, c.noted ? note : "");
            // The note changes nothing in the data: the bytes of a multi-byte sequence are mapped
            // one by one, like those of other text.
            EXPECT_EQ(r.files["out.txt"], through_builtin(c.input));
        }
    }
}

TEST(FlatcharRun, HelpAndVersionGoToStandardOutputWithStatusZero) {
    // The same usage text as for a wrong number of names, but with status 0, since here it was
    // asked for.
    testsupport::expect_opening_answered("flatchar", banner + usage,
                                         std::string("flatchar 1.00 (converters ") + CONVERTERS_VERSION + ")\n");
}

// "-" reads standard input or writes standard output; the data then come out byte for
// byte as the file form writes them, and the messages move to standard error whenever
// standard output carries the data.
TEST(FlatcharRun, PipeFormsGiveTheFileFormsBytes) {
    std::vector<std::string> inputs;
    // The last size is one byte over a block, so the stream cannot be handled with a single
    // block's read; the empty input must still give the messages and an empty output.
    for (size_t size : {size_t{0}, size_t{24576}, flatchar::block_size + 1}) inputs.push_back(all_bytes(size));
    // The function receives the names used in a run and returns the messages expected for it; the
    // third argument is not needed for this program. A "-" passes through upper_name() unchanged,
    // as only the letters a to z are altered.
    testsupport::expect_pipe_forms_give_file_forms_bytes(
        "flatchar", ".txt", inputs, [](const std::string& in, const std::string& out, const std::string&) {
            return banner + converting(flatchar::upper_name(in.c_str()), flatchar::upper_name(out.c_str())) +
                   "\nFinished!\n";
        });
}

// A standard stream that is open on the input or the map file is refused as a named
// output would be; a stream on another file is written.
TEST(FlatcharRun, StandardStreamOnAnInputIsRefused) {
    const std::string map(256, 'm');
    // With exec the shell opens the redirections and then becomes flatchar, so the program
    // inherits those descriptors directly and its exit code is the one the test sees.
    const std::string sh_flatchar = "exec " + testsupport::program_path("flatchar") + " ";
    struct Case {
        // Arguments and redirections as the shell reads them. The rows use ">>" because ">" would
        // empty the file before the program started, and there would be no contents left to
        // protect.
        std::string command;
        int status;
        // When the output is "-", the messages go to standard error even if the run is refused;
        // when it is a named file, they stay on standard output. What a redirection sends to a
        // file does not appear in out.
        std::string out, err;
        std::map<std::string, std::string> files;
    } cases[] = {
        {"in.txt - >> in.txt", 2, "", banner + "\n\nERROR:  Output - would overwrite IN.TXT\n",
         {{"in.txt", "\xb3 text"}, {"x.map", map}}},
        {"- in.txt < in.txt", 2, banner + "\n\nERROR:  Output IN.TXT would overwrite -\n", "",
         {{"in.txt", "\xb3 text"}, {"x.map", map}}},
        {"- - < in.txt >> in.txt", 2, "", banner + "\n\nERROR:  Output - would overwrite -\n",
         {{"in.txt", "\xb3 text"}, {"x.map", map}}},
        {"in.txt - x.map >> x.map", 2, "", banner + "\n\nERROR:  Output - would overwrite X.MAP\n",
         {{"in.txt", "\xb3 text"}, {"x.map", map}}},
        {"in.txt - >> other.txt", 0, "", banner + converting("IN.TXT", "-") + "\nFinished!\n",
         {{"in.txt", "\xb3 text"}, {"x.map", map}, {"other.txt", "old" + through_builtin("\xb3 text")}}},
    };
    for (const auto& c : cases) {
        auto r = run_program("/bin/sh", {.args = {"-c", sh_flatchar + c.command},
                                         .files = {{"in.txt", "\xb3 text"}, {"x.map", map}, {"other.txt", "old"}}});
        std::map<std::string, std::string> expected = c.files;
        // emplace() adds the untouched other.txt only where the row has no entry for it. The last
        // row brings its own: "old" followed by the converted text, because ">>" writes at the end
        // of the file.
        expected.emplace("other.txt", "old");
        EXPECT_EQ(r.status, c.status) << c.command;
        EXPECT_EQ(r.out, c.out) << c.command;
        EXPECT_EQ(r.err, c.err) << c.command;
        EXPECT_EQ(r.files, expected) << c.command;
    }
}

}  // namespace
