// End-to-end runs of tetrapal: messages, exit statuses, files left behind, and
// giflib's reading of every GIF written.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "e2e_support.h"
#include "gif_check.h"
#include "support/peers.h"
#include "support/run_program.h"
#include "tga_fixture.h"

namespace {

using testsupport::run_program;
using testsupport::run_request;
using testsupport::run_result;
namespace fs = std::filesystem;

using tetrafix::banner;
using tetrafix::counter;
using tetrafix::lattice_done;
using tetrafix::reference_of;
using tetrafix::usage;

// A converted lattice run of a width x height picture: its whole console.
std::string lattice_console(int width, int height)
{
    // Tests compare standard output with this whole string, so an extra or missing message fails
    // them just as a wrong one does. It holds for runs that convert successfully; the failure
    // tests build their text from the same parts, cut off where the run stops.
    return banner + "Converting Image.\n" + counter(width, height) + lattice_done;
}

// With no source named the program prints its usage and ends with 0, not as an error, even if
// valid switches were given.
TEST(TetrapalRun, UsageWithoutSource)
{
    // The first element spells out its type because nested braces give the loop nothing to deduce
    // from; the lists after it are then converted to that type.
    for (const auto& args : {std::vector<std::string>{}, {"-d"}, {"-n64", "-w123"}}) {
        const run_result r = run_program("tetrapal", {.args = args});
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, banner + usage);
        EXPECT_TRUE(r.files.empty());
    }
}

TEST(TetrapalRun, HelpAndVersion)
{
    // Answered before any other argument is looked at: nothing is read or written, and
    // a switch that selects nothing does not matter.
    const std::string version = std::string("tetrapal 1.0 (converters ") + CONVERTERS_VERSION + ")\n";
    // The picture is valid and lies in the folder for each case, so a run that went on to convert
    // by mistake would leave a second file and fail the size check below.
    const std::string tga = tetrafix::tga_bytes(tetrafix::flat_image(2, 2, 1, 2, 3), true);
    // Two rows show the precedence: -x would otherwise end the run as an incorrect switch, and
    // --help given before --version prints the usage.
    struct Case {
        std::vector<std::string> args;
        std::string out;
    } cases[] = {
        {{"--version"}, version},
        {{"-n64", "--version", "pic.tga", "out"}, version},
        {{"-x", "--version"}, version},
        {{"--help"}, banner + usage},
        {{"-h"}, banner + usage},
        {{"-d", "-h", "pic.tga", "out"}, banner + usage},
        {{"--help", "--version"}, banner + usage},
    };
    for (const Case& c : cases) {
        const run_result r = run_program("tetrapal", {.args = c.args, .files = {{"pic.tga", tga}}});
        EXPECT_EQ(r.status, 0) << c.args[0];
        EXPECT_EQ(r.out, c.out) << c.args[0];
        EXPECT_EQ(r.err, "") << c.args[0];
        EXPECT_EQ(r.files.size(), 1u) << c.args[0];
    }
    // The banner names the same version.
    EXPECT_EQ(banner.rfind("TETRAPAL v1.0 ", 0), 0u);
}

// A bad switch stops the run with status 1 although the picture beside it is good, and also when a
// valid switch comes before it.
TEST(TetrapalRun, IncorrectSwitch)
{
    const std::string tga = tetrafix::tga_bytes(tetrafix::flat_image(2, 2, 1, 2, 3), true);
    for (const auto& args : {std::vector<std::string>{"-x", "pic.tga"}, {"-5", "pic.tga", "out"},
                             {"-n64", "-?", "pic.tga"}, {"-d", "-Q12", "pic.tga"}}) {
        const run_result r = run_program("tetrapal", {.args = args, .files = {{"pic.tga", tga}}});
        EXPECT_EQ(r.status, 1) << args[0];
        // The message shows the literal "-?" whatever was typed, be it -x, -5 or -Q12, and ends in
        // a space without a newline.
        EXPECT_EQ(r.out, banner + " Incorrect Switch -? ") << args[0];
        EXPECT_EQ(r.files.size(), 1u);
    }
}

// The expected consoles also fix the order of the steps: a missing source is reported before any
// announcement, a bad header after it, and an output problem after the counter has run. Moving one
// of these checks changes the text even where the status stays 1.
TEST(TetrapalRun, FailuresBeforeTheConversion)
{
    const std::string good = tetrafix::tga_bytes(tetrafix::test_image(5, 4, 1), true);
    std::string unknown_type = good;
    // Byte 2 of a Targa header holds the image type.
    unknown_type[2] = 4;  // no Targa image type
    std::string no_rows = good;
    // Bytes 14 and 15 hold the height, low byte first. The height here is 4, so its high byte is
    // already 0 and clearing the low one leaves no rows.
    no_rows[14] = 0;
    struct Case {
        const char* name;
        std::vector<std::string> args;
        std::map<std::string, std::string> files;
        std::string out;
        int status;
        // Names are gathered from a map and so arrive sorted; a row that expects several files has
        // to list them in that order.
        std::vector<std::string> files_after;
    } cases[] = {
        {"missing source, default extension", {"-n64", "pic"}, {},
         banner + " Source File pic.tga Not Found\n", 1, {}},
        {"missing source in a directory", {"-n64", "dir/pic.tga"}, {{"dir/other", "x"}},
         banner + " Source File pic.tga Not Found\n", 1, {"dir/other"}},
        {"missing source with a drive", {"-n64", "c:\\img\\pic"}, {},
         banner + " Source File pic.tga Not Found\n", 1, {}},
        {"unknown image type", {"-n64", "bad.tga"}, {{"bad.tga", unknown_type}},
         banner + "Converting Image.\nFile bad.tga not a supported tga file\n", 1, {"bad.tga"}},
        {"no rows, announced as analysed", {"pic"}, {{"pic.tga", no_rows}},
         banner + "Analyzing Image.\n  0\b\b\bFile pic.tga not a supported tga file\n", 1, {"pic.tga"}},
        {"fixed palette announces nothing", {"-f", "-n100", "x.tga"}, {{"x.tga", unknown_type}},
         banner + "File x.tga not a supported tga file\n", 1, {"x.tga"}},
        {"output cannot be created", {"-n64", "pic.tga", "nodir/out.gif"}, {{"pic.tga", good}},
         banner + "Converting Image.\n" + counter(5, 4) + " Output File out.gif Cannot be Opened\n", 1,
         {"pic.tga"}},
        {"default output is the source", {"-n64", "pic.gif"}, {{"pic.gif", good}},
         banner + "Converting Image.\n" + counter(5, 4) + " Output File pic.gif Is the Source File\n",
         1, {"pic.gif"}},
        {"destination names the source", {"-n64", "pic.tga", "./pic.tga"}, {{"pic.tga", good}},
         banner + "Converting Image.\n" + counter(5, 4) + " Output File pic.tga Is the Source File\n",
         1, {"pic.tga"}},
    };
    for (const Case& c : cases) {
        const run_result r = run_program("tetrapal", {.args = c.args, .files = c.files});
        EXPECT_EQ(r.status, c.status) << c.name;
        EXPECT_EQ(r.out, c.out) << c.name;
        std::vector<std::string> names;
        for (const auto& [name, bytes] : r.files) {
            names.push_back(name);
            // Files that were there before the run must keep their bytes. A file the run created
            // is not in c.files and shows up in the comparison of names instead.
            if (c.files.count(name) != 0) {
                EXPECT_EQ(bytes, c.files.at(name)) << c.name << ": " << name << " changed";
            }
        }
        EXPECT_EQ(names, c.files_after) << c.name;
    }
}

// A directory passes the search for the source, so "Converting Image." is printed, and the run
// fails when no Targa header can be read from it.
TEST(TetrapalRun, DirectoryAsSourceIsNotSupported)
{
    const run_result r = run_program("tetrapal", {.args = {"-n64", "pic.tga"},
                                                  .prepare = [](const fs::path& dir) {
                                                      // The directory is made here because the files entry
                                                      // of a request describes files with contents.
                                                      fs::create_directory(dir / "pic.tga");
                                                  }});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, banner + "Converting Image.\nFile pic.tga not a supported tga file\n");
    // The result lists files and not folders, so the directory pic.tga does not count.
    EXPECT_TRUE(r.files.empty());
}

// Each row gives the arguments, the file the program has to find and the file it has to write.
// Arguments after the source are no longer switches, so a later -n128 is a destination and becomes
// -n128.gif. A bare trailing dot counts as an extension: "pic." is opened as it stands, while its
// output is pic.gif.
TEST(TetrapalRun, OutputNames)
{
    const std::string tga = tetrafix::tga_bytes(tetrafix::test_image(6, 5, 2), true);
    struct Case {
        std::vector<std::string> args;
        std::string source, output;
    } cases[] = {
        {{"-n64", "pic"}, "pic.tga", "pic.gif"},
        {{"-n64", "c:\\img\\pic.tga"}, "c:\\img\\pic.tga", "c:\\img\\pic.gif"},
        {{"-n64", "c:\\img\\pic.tga", "out"}, "c:\\img\\pic.tga", "out.gif"},
        {{"-n64", "pic.tga", "out.bmp"}, "pic.tga", "out.bmp"},
        {{"-n64", "pic.tga", "-n128"}, "pic.tga", "-n128.gif"},
        {{"-n64", "pic."}, "pic.", "pic.gif"},
        {{"-n64", "sub/pic.TGA"}, "sub/pic.TGA", "sub/pic.gif"},
        {{"-n64", "pic.tga", "sub/out", "ignored"}, "pic.tga", "sub/out.gif"},
        // A destination that ends in a separator or names an existing folder takes the
        // source's base name and ".gif" in that folder; dots in folder names are not
        // extensions.
        {{"-n64", "my.dir/pic.tga", "outdir"}, "my.dir/pic.tga", "outdir/pic.gif"},
        {{"-n64", "my.dir/pic.tga", "outdir/"}, "my.dir/pic.tga", "outdir/pic.gif"},
        {{"-n64", "my.dir/pic", "out.d"}, "my.dir/pic.tga", "out.d/pic.gif"},
        {{"-n64", "pic.x.tga", "out.d/"}, "pic.x.tga", "out.d/pic.x.gif"},
        {{"-n64", "my.dir/pic.", "."}, "my.dir/pic.", "pic.gif"},
        {{"-n64", "my.dir/pic.tga", "my.dir"}, "my.dir/pic.tga", "my.dir/pic.gif"},
        {{"-n64", "pic.tga", "c:\\img\\"}, "pic.tga", "c:\\img\\pic.gif"},
    };
    // All rows convert the same picture with the same switch, so one reference serves them all and
    // the names are the sole difference.
    const tetrafix::reference ref = reference_of(tga, {"-n64"});
    for (const Case& c : cases) {
        // The empty file sub/keep makes the folder sub exist for the row that writes sub/out.gif.
        const run_result r = run_program("tetrapal", {.args = c.args,
                                                      .files = {{c.source, tga}, {"sub/keep", ""}},
                                                      .prepare = [](const fs::path& dir) {
                                                          fs::create_directory(dir / "outdir");
                                                          // This folder has a dot in its name, so "out.d" has
                                                          // to be recognised as a folder before its ".d" can
                                                          // be taken for an extension.
                                                          fs::create_directory(dir / "out.d");
                                                      }});
        EXPECT_EQ(r.status, 0) << c.output;
        EXPECT_EQ(r.out, lattice_console(6, 5)) << c.output;
        ASSERT_EQ(r.files.count(c.output), 1u) << c.output;
        // The three files are the source, sub/keep and the output; a stray temporary file or a
        // second GIF would raise the number.
        EXPECT_EQ(r.files.size(), 3u) << c.output;
        tetrafix::expect_giflib_matches(r.files.at(c.output), ref);
    }
}

TEST(TetrapalRun, MissingFolderDestination)
{
    // A trailing separator names a folder even when there is none: the output cannot
    // be created, and no hidden ".gif" appears anywhere.
    const std::string tga = tetrafix::tga_bytes(tetrafix::test_image(6, 5, 2), true);
    const run_result missing = run_program("tetrapal", {.args = {"-n64", "pic.tga", "nodir/"},
                                                        .files = {{"pic.tga", tga}}});
    EXPECT_EQ(missing.status, 1);
    // The message names pic.gif, which shows that the source's base name was joined to the folder
    // before the attempt to create the file failed.
    EXPECT_EQ(missing.out, banner + "Converting Image.\n" + counter(6, 5) +
                               " Output File pic.gif Cannot be Opened\n");
    EXPECT_EQ(missing.files.size(), 1u);
}

// The leading slash must not be read as the start of a switch.
TEST(TetrapalRun, AbsolutePathsAreFilesNotSwitches)
{
    // Source and destination named by absolute paths, outside the folder the program runs in.
    const std::string tga = tetrafix::tga_bytes(tetrafix::test_image(6, 5, 2), true);
    testsupport::temp_dir elsewhere;
    testsupport::write_file(elsewhere.path / "pic.tga", tga);
    // Both paths lack an extension, so the run also shows that .tga and .gif are added to absolute
    // names.
    const std::string src = (elsewhere.path / "pic").string();
    const std::string des = (elsewhere.path / "out").string();
    const run_result r = run_program("tetrapal", {.args = {"-n64", src, des}});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, lattice_console(6, 5));
    // The folder the program runs in stays empty, since the GIF belongs beside the absolute
    // destination.
    EXPECT_TRUE(r.files.empty());
    ASSERT_TRUE(fs::exists(elsewhere.path / "out.gif"));
    tetrafix::expect_giflib_matches(testsupport::read_file(elsewhere.path / "out.gif"), reference_of(tga, {"-n64"}));

    // Messages show the base name with its extension and leave out the folders, here as for
    // relative paths.
    const run_result missing = run_program("tetrapal", {.args = {"-n64", "/nonexistent/dir/pic"}});
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(missing.out, banner + " Source File pic.tga Not Found\n");
}

// The order in which rows are stored must not reach the output: rows have to be put in picture
// order before colours are chosen, or the two GIFs would differ.
TEST(TetrapalRun, BothRowOrdersGiveTheSameFile)
{
    // 640 x 100: three blocks each way.
    const tetrafix::image img = tetrafix::test_image(640, 100, 5);
    const std::string top = tetrafix::tga_bytes(img, true);
    const std::string bottom = tetrafix::tga_bytes(img, false, 17, 0x08);
    const run_result a = run_program("tetrapal", {.args = {"-n64", "top"}, .files = {{"top.tga", top}}});
    const run_result b =
        run_program("tetrapal", {.args = {"-n64", "bottom.tga"}, .files = {{"bottom.tga", bottom}}});
    EXPECT_EQ(a.out, lattice_console(640, 100));
    EXPECT_EQ(b.out, lattice_console(640, 100));
    ASSERT_EQ(a.files.count("top.gif"), 1u);
    ASSERT_EQ(b.files.count("bottom.gif"), 1u);
    EXPECT_EQ(a.files.at("top.gif"), b.files.at("bottom.gif"));
    // The two files were just compared byte for byte, so checking one of them against the
    // reference covers both.
    tetrafix::expect_giflib_matches(a.files.at("top.gif"), reference_of(top, {"-n64"}));
}

// Every size up to the format's 65535 x 65535 converts: rows longer than a block
// (21841 pixels and more), pictures of more than 1024 rows or columns, and those
// large enough for the encoder's second thread. giflib reads each GIF as the
// picture's size with the indices the conversion pass gives.
TEST(TetrapalRun, ImagesOfEverySizeConvert)
{
    struct Case {
        int width, height;
        const char* switches;
    } cases[] = {{1, 1, "-n64"},      {2, 1024, "-n64"},   {1024, 2, "-n64"},  {1025, 1, "-n64"},
                 {1, 1025, "-n64"},   {4000, 3000, "-n64"}, {4000, 3000, "-n256"}, {21841, 2, "-n64"},
                 {65535, 1, "-n64"},  {1, 65535, "-n64"},  {30000, 5, "-n256"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << " x " << c.height << " " << c.switches);
        const std::string tga = tetrafix::tga_bytes(tetrafix::test_image(c.width, c.height, 9), false);
        const run_result r = run_program("tetrapal", {.args = {c.switches, "pic"}, .files = {{"pic.tga", tga}}});
        EXPECT_EQ(r.status, 0);
        // lattice_console describes the -n64 runs; for -n256 the console is checked just for the
        // absence of the error text.
        if (std::string(c.switches) == "-n64") {
            EXPECT_EQ(r.out, lattice_console(c.width, c.height));
        }
        EXPECT_EQ(r.out.find("Conversion error"), std::string::npos);
        ASSERT_EQ(r.files.count("pic.gif"), 1u);
        const std::string& gif = r.files.at("pic.gif");
        // The size fields read below end at byte 9, so a shorter file has to stop the test here.
        ASSERT_GE(gif.size(), 10u);
        // A GIF stores its width in bytes 6 and 7 and its height in bytes 8 and 9, low byte first.
        // For 1025 the bytes are 1 and 4, and 1 | 4 << 8 gives 1025. The casts matter where char
        // is signed: a byte of 255 would otherwise become -1 and spoil the result for 65535.
        EXPECT_EQ(static_cast<uint8_t>(gif[6]) | static_cast<uint8_t>(gif[7]) << 8, c.width);
        EXPECT_EQ(static_cast<uint8_t>(gif[8]) | static_cast<uint8_t>(gif[9]) << 8, c.height);
        tetrafix::expect_giflib_matches(gif, reference_of(tga, {c.switches}));
    }
}

// Pictures large enough for the encoder's second thread give the same bytes on one
// processor as on many.
TEST(TetrapalRun, OneProcessorGivesTheSameBytes)
{
    REQUIRE_PEER("taskset", "util-linux");
    const std::string tga = tetrafix::tga_bytes(tetrafix::test_image(400, 300, 5), false);
    for (const char* switches : {"-n64", "-n256"}) {
        SCOPED_TRACE(switches);
        const run_result many = run_program("tetrapal", {.args = {switches, "pic"}, .files = {{"pic.tga", tga}}});
        // taskset binds the program to processor 0 and then starts it, so it is given the
        // program's path and the same switches as the unbound run.
        const run_result one = run_program(
            "/usr/bin/taskset",
            {.args = {"-c", "0", testsupport::program_path("tetrapal"), switches, "pic"}, .files = {{"pic.tga", tga}}});
        ASSERT_EQ(many.status, 0);
        EXPECT_EQ(one.status, 0);
        EXPECT_EQ(one.out, many.out);
        ASSERT_EQ(one.files.count("pic.gif"), 1u);
        // Comparing inside EXPECT_TRUE keeps a mismatch from printing two binary files into the
        // log.
        EXPECT_TRUE(one.files.at("pic.gif") == many.files.at("pic.gif"));
    }
}

// A failed conversion ends with 1 and leaves no GIF: the temporary file it was
// written to is removed, and a link to a device stays a link.
TEST(TetrapalRun, ConversionFailuresDeleteTheOutput)
{
    std::string truncated = tetrafix::tga_bytes(tetrafix::test_image(640, 100, 1), true);
    // This keeps the 18-byte header and 50 of the 100 rows, each 640 * 3 = 1920 bytes. The first
    // block of 34 rows is whole; the second needs rows 34 to 67 and ends after 16 of them.
    truncated.resize(18 + 50 * 1920);
    const std::string small = tetrafix::tga_bytes(tetrafix::test_image(8, 8, 1), true);
    // The closing text of the lattice run is printed on failure too, and the error follows it.
    const std::string fail = lattice_done + "\n Conversion error";
    struct Case {
        const char* name;
        std::string tga;
        // For the cut picture this is the first 12 characters of the counter: "100" and " 66",
        // each followed by three backspaces. The 66 is the share of rows left after the first
        // block, (100 - 34) / 100, and no later step appears because the second block fails.
        std::string console;  // after "Converting Image.\n"
        bool disk_full;
    } cases[] = {
        // The second block of rows is cut short.
        {"truncated later block", truncated, counter(640, 100).substr(0, 12), false},
        // out.gif leads to /dev/full: the first write falls short.
        {"short write", small, counter(8, 8), true},
    };
    for (const Case& c : cases) {
        run_request req{.args = {"-n64", "pic.tga", "out.gif"}, .files = {{"pic.tga", c.tga}}};
        if (c.disk_full) {
            // Not every system has this device, so the case is passed over where it is absent.
            if (!fs::exists("/dev/full")) continue;
            req.prepare = [](const fs::path& dir) { fs::create_symlink("/dev/full", dir / "out.gif"); };
        }
        // The link is examined after the run, so the folder has to outlive it; the loop removes it
        // by hand at its end.
        req.keep_dir = true;
        const run_result r = run_program("tetrapal", req);
        EXPECT_EQ(r.status, 1) << c.name;
        EXPECT_EQ(r.out, banner + "Converting Image.\n" + c.console + fail) << c.name;
        EXPECT_EQ(r.files.count("out.gif"), 0u) << c.name;
        EXPECT_EQ(r.files.count("pic.tga"), 1u) << c.name;
        EXPECT_EQ(r.files.size(), 1u) << c.name;
        // One check serves both cases: the link to the device must survive the failed write, and
        // the cut picture must leave nothing under that name.
        EXPECT_EQ(fs::is_symlink(r.dir / "out.gif"), c.disk_full) << c.name;
        fs::remove_all(r.dir);
    }
}

TEST(TetrapalRun, ImageMagickTargaFiles)
{
    REQUIRE_PEER("identify", "imagemagick");
    testsupport::temp_dir dir;
    const fs::path tga = dir.path / "plasma.tga";
    const fs::path ppm = dir.path / "plasma.ppm";
    // A fixed seed repeats the same picture, and the last options ask for plain colour without
    // alpha, matching the three bytes per pixel that the checks below count on.
    const std::string make = "convert -size 97x61 -seed 4 plasma:fractal -alpha off -type TrueColor";
    ASSERT_EQ(testsupport::run_shell(make + " -compress none '" + tga.string() + "'"), 0);
    ASSERT_EQ(testsupport::run_shell("convert '" + tga.string() + "' '" + ppm.string() + "'"), 0);
    const std::string tga_bytes = testsupport::read_file(tga);
    const std::string ppm_bytes = testsupport::read_file(ppm);

    // ImageMagick's own reading of its file, as the pixels of a binary PPM.
    const std::string ppm_head = "P6\n97 61\n255\n";
    // The pixels are taken from right behind this text, so a header laid out in another way must
    // stop the test before they are misread.
    ASSERT_EQ(ppm_bytes.substr(0, ppm_head.size()), ppm_head);
    const std::vector<uint8_t> theirs(ppm_bytes.begin() + static_cast<long>(ppm_head.size()), ppm_bytes.end());
    ASSERT_EQ(theirs.size(), 97u * 61u * 3u);

    // tetrapal converts the file like the in-process pass does.
    const tetrafix::reference ref = reference_of(tga_bytes, {"-n64"});
    const run_result r =
        run_program("tetrapal", {.args = {"-n64", "plasma"}, .files = {{"plasma.tga", tga_bytes}}});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, lattice_console(97, 61));
    ASSERT_EQ(r.files.count("plasma.gif"), 1u);
    tetrafix::expect_giflib_matches(r.files.at("plasma.gif"), ref);

    // The picture as the file's header describes it (ID skipped, rows in the
    // stated order, blue-green-red undone). Its pixels are ImageMagick's, and its
    // rows either in ImageMagick's order or upside down: ImageMagick's idea of
    // which row is on top is not to be trusted.
    ASSERT_GE(tga_bytes.size(), 18u);
    // The header takes 18 bytes and its first byte gives the length of the ID that follows.
    // Without the unsigned cast a length above 127 could turn negative.
    const std::size_t data = 18 + static_cast<unsigned char>(tga_bytes[0]);
    // More bytes than the pixels need are accepted, since a Targa file may carry a footer after
    // them.
    ASSERT_EQ(tga_bytes.size() - data >= theirs.size(), true);
    // Bit 0x20 of the descriptor byte says that the top row is stored first.
    const bool top_first = (static_cast<unsigned char>(tga_bytes[17]) & 0x20) != 0;
    tetrafix::image as_stated{97, 61, std::vector<uint8_t>(theirs.size())};
    for (int n = 0; n < 61; ++n) {
        // n counts rows as stored and y as seen from the top. With the bottom row first, n = 0
        // goes to y = 60 and n = 60 to y = 0.
        const int y = top_first ? n : 60 - n;
        for (int x = 0; x < 97; ++x) {
            // With no ID, the third pixel of the second stored row (n = 1, x = 2) starts at 18 +
            // (97 + 2) * 3 = 315.
            const std::size_t from = data + static_cast<std::size_t>((n * 97 + x) * 3);
            // The file holds blue, green, red, while set takes red, green, blue, hence the offsets
            // 2, 1, 0.
            as_stated.set(x, y, static_cast<uint8_t>(tga_bytes[from + 2]),
                          static_cast<uint8_t>(tga_bytes[from + 1]), static_cast<uint8_t>(tga_bytes[from]));
        }
    }
    std::vector<uint8_t> flipped;
    for (int y = 60; y >= 0; --y) {
        // A row takes 97 * 3 = 291 bytes; copying from row 60 down to row 0 turns the picture
        // upside down and leaves the pixels within a row in their order.
        const auto row = theirs.begin() + y * 97 * 3;
        flipped.insert(flipped.end(), row, row + 97 * 3);
    }
    EXPECT_TRUE(as_stated.rgb == theirs || as_stated.rgb == flipped)
        << "the pixels differ from ImageMagick's own reading";

    // Stored again by us, top row first, it converts to the very same GIF.
    const run_result again = run_program(
        "tetrapal", {.args = {"-n64", "ours"}, .files = {{"ours.tga", tetrafix::tga_bytes(as_stated, true)}}});
    ASSERT_EQ(again.files.count("ours.gif"), 1u);
    // Equal bytes here mean that the GIF depends on the pixels alone, not on the header or row
    // order of the file they came from.
    EXPECT_EQ(again.files.at("ours.gif"), r.files.at("plasma.gif"));
}

}  // namespace
