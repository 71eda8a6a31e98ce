// tvnpack end to end: the launcher's layout as the installer reads it, version stamps,
// the resource listing, and what it refuses.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <string>
#include <vector>

#include "formats/crc32.h"
#include "formats/resource_directory.h"
#include "formats/version_block.h"
#include "ground_support.h"
#include "support/run_program.h"

namespace {

using ground::bytes;
using testsupport::run_program;
using testsupport::run_request;

// A stand-in for the POSIX stub: an ELF program's first bytes, then bytes that differ.
std::string stub_bytes(std::size_t size) {
    std::string s(size, '\0');
    // The pattern repeats only after 251 bytes, since 251 is prime and shares no factor with 13,
    // so a stub that is cut or shifted by a few bytes no longer compares equal.
    for (std::size_t i = 0; i < size; ++i) s[i] = static_cast<char>(i * 13 % 251);
    // The literal is split after \x7f because E and F are hex digits and would otherwise be read
    // as part of the escape. Both lengths are held to the stub's size, so a stub shorter than four
    // bytes gets only the start of the magic and keeps its size.
    s.replace(0, std::min<std::size_t>(size, 4), std::string("\x7f" "ELF").substr(0, std::min<std::size_t>(size, 4)));
    return s;
}

// What the installer reads from the copy header, and where.
struct read_header {
    // File offset of the header, taken from the resource directory. The header states the same
    // place again in units of 16 bytes as header_paragraph, and the tests hold the two against
    // each other.
    uint32_t position = 0;
    uint16_t header_paragraph = 0;
    // Counted from the byte after the header's first eight, not from the start of the file or of
    // the header.
    uint16_t data_offset = 0;
    uint16_t copy_flags = 0;
    // Thirty strings once the header has been read, empty ones included, so an index here is the
    // string's fixed slot in the header.
    std::vector<std::string> strings;
    uint32_t tool_size = 0;
    uint32_t sig_size = 0;
    // File offset of the first byte after the header. The tool piece starts here, then come the
    // companion's piece and the package; without a tool both sizes are 0 and the package itself
    // starts here.
    std::size_t first_piece = 0;
};

// Finds the header through the resource directory, then walks it field by field: four 16-bit
// words, thirty strings each ended by a zero byte, and twelve bytes that hold the two sizes. On
// the way it checks that the directory, the header and the footer agree. It uses EXPECT rather
// than ASSERT because a fatal assertion can only stand in a function that returns void.
read_header read_copy_header(const bytes& launcher) {
    std::vector<formats::resource_entry> entries;
    EXPECT_EQ(formats::resource_read_file(launcher.data(), launcher.size(), entries), formats::resource_ok);
    const formats::resource_entry* z1 = formats::resource_find(entries, "Z1", "#10");
    const formats::resource_entry* ver = formats::resource_find(entries, "VER", "#10");
    read_header h;
    // Without both entries there is no offset to read from, so the test is marked as failed and a
    // header of zeros and no strings goes back.
    if (z1 == nullptr || ver == nullptr) {
        ADD_FAILURE() << "no Z1 or VER";
        return h;
    }
    EXPECT_EQ(z1->size, 16u);
    // Z1 and VER are two views of the same bytes: Z1 covers just the first 16 bytes of the header,
    // VER starts there too and goes on over all that follows.
    EXPECT_EQ(z1->offset, ver->offset);
    h.position = z1->offset;
    std::size_t at = z1->offset;
    h.header_paragraph = ground::get16(launcher, at);
    h.data_offset = ground::get16(launcher, at + 2);
    // The word at offset 4 is passed over; none of these tests looks at it.
    h.copy_flags = ground::get16(launcher, at + 6);
    at += 8;
    while (h.strings.size() < 30) {
        std::string s;
        while (launcher.at(at) != 0) s += static_cast<char>(launcher[at++]);
        ++at;
        h.strings.push_back(s);
    }
    h.tool_size = ground::get32(launcher, at + 4);
    h.sig_size = ground::get32(launcher, at + 8);
    // For a header at paragraph 63 this is 63 * 16 + 8 = 1016 plus data_offset. The sum must land
    // where the walk over the strings ended, twelve bytes on. If all thirty strings were empty
    // they would take 30 bytes, and data_offset would have to be 30 + 12 = 42.
    h.first_piece = std::size_t{h.header_paragraph} * 16 + 8 + h.data_offset;
    EXPECT_EQ(h.first_piece, at + 12) << "the pieces follow the header";
    formats::resource_footer footer;
    EXPECT_EQ(formats::resource_read_footer(launcher.data() + launcher.size() - formats::resource_footer_size,
                                           launcher.size(), footer),
              formats::resource_ok);
    // Added in 64 bits, so that an offset and a size that are too large cannot wrap around to the
    // right value.
    EXPECT_EQ(uint64_t{ver->offset} + ver->size, footer.directory_offset) << "VER runs up to the directory";
    return h;
}

TEST(TvnpackLauncher, CarriesTheToolAsTheInstallerReadsIt) {
    const std::string tool = ground::to_string(ground::mixed_bytes(5000, 21));
    const std::string sig = "signature of the tool";
    const std::string package = "the package";
    // Both ways of carrying the pieces go through the same checks, because the expander must give
    // back the tool and its companion whether a piece is compressed or stored.
    for (bool store : {false, true}) {
        std::vector<std::string> args = {"launcher", "--stub", "stub", "--package", "pkg", "--tool", "Tolvane.exe",
                                         "--sig", "Tolvane.SIG", "-o", "out.exe"};
        if (store) args.push_back("--store");
        // The run folder is kept because the pieces are written into it and expanded there, and
        // because the mode of out.exe is read from it; the loop removes it at its end.
        auto r = run_program("tvnpack", {.args = args,
                                         .files = {{"stub", stub_bytes(1001)}, {"pkg", package},
                                                   {"Tolvane.exe", tool}, {"Tolvane.SIG", sig}},
                                         .keep_dir = true});
        ASSERT_EQ(r.status, 0) << r.err;
        bytes launcher = ground::to_bytes(r.files.at("out.exe"));
        EXPECT_EQ(r.files.at("out.exe").substr(0, 1001), stub_bytes(1001)) << "the stub comes first";
        read_header h = read_copy_header(launcher);
        // 1001 bytes of stub are filled up to the next multiple of 16, which is 63 * 16 = 1008.
        // The header has to start on such a boundary, since header_paragraph can name no other
        // place.
        EXPECT_EQ(h.position, 1008u) << "16-aligned after the stub";
        EXPECT_EQ(std::size_t{h.header_paragraph} * 16, h.position);
        // The top bit of the flags says that a tool is carried; the test without a tool expects it
        // clear.
        EXPECT_EQ(h.copy_flags & 0x8000, 0x8000);
        EXPECT_EQ(h.strings[1], "Tolvane.exe");
        EXPECT_EQ(h.strings[2], "Tolvane.SIG");
        EXPECT_EQ(h.strings[29], "");

        bytes tool_piece(launcher.begin() + static_cast<long>(h.first_piece),
                         launcher.begin() + static_cast<long>(h.first_piece + h.tool_size));
        bytes sig_piece(launcher.begin() + static_cast<long>(h.first_piece + h.tool_size),
                        launcher.begin() + static_cast<long>(h.first_piece + h.tool_size + h.sig_size));
        ground::write_bytes(r.dir / "tool.piece", tool_piece);
        ground::write_bytes(r.dir / "sig.piece", sig_piece);
        bytes expanded;
        // The piece is cut out by the header's numbers alone, so a wrong offset or size shows up
        // here as a failed or different expansion.
        EXPECT_EQ(ground::lz_expand_file(r.dir / "tool.piece", r.dir / "tool.out", expanded),
                  static_cast<long>(tool.size()));
        EXPECT_EQ(ground::to_string(expanded), tool);
        EXPECT_EQ(ground::lz_expand_file(r.dir / "sig.piece", r.dir / "sig.out", expanded), static_cast<long>(sig.size()));
        EXPECT_EQ(ground::to_string(expanded), sig);
        if (store) {
            EXPECT_EQ(ground::to_string(tool_piece), tool);
        } else {
            // Only the tool is expected to shrink. A signature of 21 bytes has little to gain: in
            // the worst case its compressed form takes 14 bytes of header, 21 literals and 3 flag
            // bytes, 38 in all.
            EXPECT_LT(tool_piece.size(), tool.size());
        }
        // The header holds no offset for the package: it begins where the companion's piece ends,
        // so its place follows from the two sizes.
        std::size_t package_at = h.first_piece + h.tool_size + h.sig_size;
        EXPECT_EQ(ground::to_string(bytes(launcher.begin() + static_cast<long>(package_at),
                                          launcher.begin() + static_cast<long>(package_at + package.size()))),
                  package);
        struct stat st;
        ASSERT_EQ(stat((r.dir / "out.exe").c_str(), &st), 0);
        EXPECT_NE(st.st_mode & S_IXUSR, 0u) << "the launcher is a program";
        std::filesystem::remove_all(r.dir);
    }
}

TEST(TvnpackLauncher, WithoutAToolTheFlagIsClear) {
    auto r = run_program("tvnpack", {.args = {"launcher", "--stub", "stub", "--package", "pkg", "-o", "out.exe"},
                                     .files = {{"stub", stub_bytes(32)}, {"pkg", "p"}}});
    ASSERT_EQ(r.status, 0) << r.err;
    read_header h = read_copy_header(ground::to_bytes(r.files.at("out.exe")));
    // 32 is already a multiple of 16, so the header follows the stub with no filling between them.
    EXPECT_EQ(h.position, 32u);
    EXPECT_EQ(h.copy_flags & 0x8000, 0);
    EXPECT_EQ(h.tool_size, 0u);
    EXPECT_EQ(h.sig_size, 0u);
}

TEST(TvnpackLauncher, RefusesWhatCannotBeLaidOut) {
    struct case_t {
        const char* name;
        std::size_t stub_size;
        // Put after a command line that is complete by itself, so each case spoils one thing. A
        // second --package takes the place of the first, and a last -o is left without its value.
        std::vector<std::string> extra;
        // 1 for a command line that makes no sense, 2 for one that is understood but whose files
        // cannot be used.
        int status;
        std::string message;
    } cases[] = {
        {"a stub beyond the paragraph's reach", 0xFFFF * 16 + 1, {}, 2, "strip"},
        {"a tool without its companion", 100, {"--tool", "pkg"}, 1, "--tool and --sig go together"},
        {"a missing package", 100, {"--package", "nothing"}, 2, "cannot read the package nothing"},
        {"no output", 100, {"-o"}, 1, "usage"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = {"launcher", "--stub", "stub", "--package", "pkg", "-o", "out.exe"};
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        auto r = run_program("tvnpack", {.args = args, .files = {{"stub", stub_bytes(c.stub_size)}, {"pkg", "p"}}});
        EXPECT_EQ(r.status, c.status) << c.name;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << c.name << ": " << r.err;
        EXPECT_EQ(r.files.count("out.exe"), 0u) << c.name;
    }
    // The largest stub that fits: the header at paragraph 0xFFFF.
    auto r = run_program("tvnpack", {.args = {"launcher", "--stub", "stub", "--package", "pkg", "-o", "out.exe"},
                                     .files = {{"stub", stub_bytes(0xFFFF * 16)}, {"pkg", "p"}}});
    // 0xFFFF * 16 is 1048560 bytes, the last boundary a 16-bit paragraph can name. With one byte
    // more, as in the first case above, the header would move to paragraph 0x10000, which no
    // longer fits the field.
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(read_copy_header(ground::to_bytes(r.files.at("out.exe"))).header_paragraph, 0xFFFF);
}

// A stub that carries resources keeps them; a launcher used as a stub gives up its package.
TEST(TvnpackLauncher, KeepsTheStubsResourcesButNotAnOldPackage) {
    auto stamped = run_program("tvnpack", {.args = {"version", "stub", "--comments", "1"}, .files = {{"stub", stub_bytes(40)}}});
    ASSERT_EQ(stamped.status, 0) << stamped.err;
    auto first = run_program("tvnpack", {.args = {"launcher", "--stub", "stub", "--package", "p", "-o", "one"},
                                         .files = {{"stub", stamped.files.at("stub")}, {"p", "first package"}}});
    ASSERT_EQ(first.status, 0) << first.err;
    // The stub is now a launcher, with a version stamp, a copy header and a package of its own.
    auto second = run_program("tvnpack", {.args = {"launcher", "--stub", "one", "--package", "p", "-o", "two"},
                                          .files = {{"one", first.files.at("one")}, {"p", "second package"}}});
    ASSERT_EQ(second.status, 0) << second.err;
    bytes launcher = ground::to_bytes(second.files.at("two"));
    std::vector<formats::resource_entry> entries;
    ASSERT_EQ(formats::resource_read_file(launcher.data(), launcher.size(), entries), formats::resource_ok);
    std::vector<std::string> names;
    for (const auto& e : entries) names.push_back(e.type + " " + e.name);
    // One VER and one Z1 only: the pair from the first launcher has to go, or a reader that looks
    // them up by name could land on the old header. The stamp, type #16, stays and comes before
    // the new pair.
    EXPECT_EQ(names, (std::vector<std::string>{"#16 #1", "#10 VER", "#10 Z1"}));
    read_header h = read_copy_header(launcher);
    // No tool is carried, so the package starts right at first_piece; 14 is the length of "second
    // package".
    std::string tail = second.files.at("two").substr(h.first_piece, 14);
    EXPECT_EQ(tail, "second package");
}

TEST(TvnpackVersion, StampsAndRestampsTheComments) {
    testsupport::temp_dir dir;
    std::string tool = "#!/bin/sh\nexit 0\n";
    ground::write_bytes(dir.path / "tool", ground::to_bytes(tool));
    chmod((dir.path / "tool").c_str(), 0755);
    // The file lies in the test's own folder and is named by its full path, so the second run
    // meets the stamp that the first one left.
    for (const char* comments : {"126", "4223"}) {
        auto r = run_program("tvnpack", {.args = {"version", (dir.path / "tool").string(), "--comments", comments}});
        ASSERT_EQ(r.status, 0) << r.err;
    }
    bytes stamped = ground::read_bytes(dir.path / "tool");
    EXPECT_EQ(ground::to_string(bytes(stamped.begin(), stamped.begin() + static_cast<long>(tool.size()))), tool);
    std::vector<formats::resource_entry> entries;
    ASSERT_EQ(formats::resource_read_file(stamped.data(), stamped.size(), entries), formats::resource_ok);
    ASSERT_EQ(entries.size(), 1u) << "the new stamp replaces the old";
    EXPECT_EQ(entries[0].type, "#16");
    // The tool is 17 bytes long, so the stamp cannot follow it directly; 20 is the first offset
    // that is a multiple of 4.
    EXPECT_EQ(entries[0].offset % 4, 0u);
    formats::version_node node;
    ASSERT_TRUE(formats::version_find(stamped.data() + entries[0].offset, "\\StringFileInfo\\040904E4\\Comments", node));
    // node.value counts from the start of the version resource, not of the file, so the entry's
    // offset is added. The text is read up to its zero byte.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(stamped.data() + entries[0].offset + node.value)), "4223");
    struct stat st;
    ASSERT_EQ(stat((dir.path / "tool").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0755u) << "the stamped file keeps its permissions";

    auto listed = run_program("tvnpack", {.args = {"list", (dir.path / "tool").string()}});
    EXPECT_EQ(listed.status, 0);
    char line[200];
    // The row is built from the entry's real offset and size, so the test fixes the columns and
    // the text but not how large a stamp comes out.
    std::snprintf(line, sizeof line, "%-12s %-16s %10u %10u  Comments \"4223\"\n", "VERSION", "#1", entries[0].offset,
                  entries[0].size);
    EXPECT_EQ(listed.out, std::string("type         name                 offset       size\n") + line);
}

TEST(TvnpackCommandLine, HelpAndVersionOnStandardOutput) {
    // The usage that a bad command line shows on standard error, on standard output.
    auto bare = run_program("tvnpack", {});
    EXPECT_EQ(bare.status, 1);
    EXPECT_EQ(bare.out, "");
    // rfind from position 0 can only match at the very start, so this asks for a prefix. It is an
    // ASSERT because the help cases below take this text as what they expect.
    ASSERT_EQ(bare.err.rfind("usage: tvnpack launcher ", 0), 0u) << bare.err;
    const std::string version = std::string("tvnpack ") + CONVERTERS_VERSION + " (converters " + CONVERTERS_VERSION + ")\n";
    const struct {
        const char* arg;
        std::string out;
    } cases[] = {{"--help", bare.err}, {"-h", bare.err}, {"help", bare.err}, {"--version", version}};
    for (const auto& c : cases) {
        auto r = run_program("tvnpack", {.args = {c.arg}});
        EXPECT_EQ(r.status, 0) << c.arg;
        EXPECT_EQ(r.out, c.out) << c.arg;
        EXPECT_EQ(r.err, "") << c.arg;
    }
}

TEST(TvnpackList, FilesWithoutOrWithDamagedResources) {
    auto plain = run_program("tvnpack", {.args = {"list", "f"}, .files = {{"f", "nothing at the end"}}});
    EXPECT_EQ(plain.status, 2);
    EXPECT_EQ(plain.err, "tvnpack: f carries no resources\n");
    auto missing = run_program("tvnpack", {.args = {"list", "none"}});
    EXPECT_EQ(missing.status, 2);
    EXPECT_NE(missing.err.find("cannot read none"), std::string::npos);

    auto made = run_program("tvnpack", {.args = {"launcher", "--stub", "s", "--package", "p", "-o", "l"},
                                        .files = {{"s", stub_bytes(16)}, {"p", "package"}}});
    ASSERT_EQ(made.status, 0);
    std::string launcher = made.files.at("l");
    auto listed = run_program("tvnpack", {.args = {"list", "l"}, .files = {{"l", launcher}}});
    EXPECT_EQ(listed.status, 0);
    // A stub of 16 bytes puts the header at offset 16. The size of VER is left open here, while Z1
    // is always 16 bytes long and is checked with its size.
    EXPECT_NE(listed.out.find("RCDATA       VER                      16"), std::string::npos) << listed.out;
    EXPECT_NE(listed.out.find("RCDATA       Z1                       16         16"), std::string::npos) << listed.out;
    // One flipped bit near the end of the file must be reported as damage and not be taken for a
    // file without resources, which gets the other message above.
    launcher[launcher.size() - 13] ^= 0x10;  // the check value
    auto damaged = run_program("tvnpack", {.args = {"list", "l"}, .files = {{"l", launcher}}});
    EXPECT_EQ(damaged.status, 2);
    EXPECT_EQ(damaged.err, "tvnpack: l ends in a damaged resource directory\n");
}

// A launcher's listing ends with its copy header: each piece, how it is carried, and the
// CRC-32 of the file it installs as, which the piece still matches, or no longer does
// once a byte of it has changed.
TEST(TvnpackList, ShowsTheCopyHeaderAndItsChecksums) {
    // Tool and companion are both 13 bytes long, so "expands to 13" below fits the line of either
    // piece.
    const std::string tool = "\x7f" "ELF the tool";
    const std::string sig = "its companion";
    const std::string stub = stub_bytes(16);
    for (const bool store : {false, true}) {
        std::vector<std::string> args = {"launcher", "--stub", "s", "--package", "p", "--tool", "t", "--sig", "g", "-o", "l"};
        if (store) args.push_back("--store");
        auto made = run_program("tvnpack", {.args = args, .files = {{"s", stub}, {"p", "pkg"}, {"t", tool}, {"g", sig}}});
        ASSERT_EQ(made.status, 0) << made.err;
        std::string launcher = made.files.at("l");
        auto listed = run_program("tvnpack", {.args = {"list", "l"}, .files = {{"l", launcher}}});
        EXPECT_EQ(listed.status, 0);
        char tool_crc[40], sig_crc[40];
        // The expected checksum is taken over the file as it was given, not over the piece, so it
        // is the same whether the piece is stored or compressed.
        std::snprintf(tool_crc, sizeof tool_crc, "CRC-32 %08X (matches)",
                      formats::crc32_update(0, reinterpret_cast<const uint8_t*>(tool.data()), tool.size()));
        std::snprintf(sig_crc, sizeof sig_crc, "CRC-32 %08X (matches)",
                      formats::crc32_update(0, reinterpret_cast<const uint8_t*>(sig.data()), sig.size()));
        EXPECT_NE(listed.out.find("copy header at 16: header_paragraph 0x0001 (at 16), layout 1, flags 0x8000, a copy of the tool is carried\n"),
                  std::string::npos) << listed.out;
        EXPECT_NE(listed.out.find(store ? "bytes, stored, " : "bytes, SZDD (expands to 13), "), std::string::npos) << listed.out;
        EXPECT_NE(listed.out.find(std::string(tool_crc) + "\n"), std::string::npos) << listed.out;
        EXPECT_NE(listed.out.find(std::string(sig_crc) + "\n"), std::string::npos) << listed.out;

        // The last byte of the companion piece: a literal of a compressed one.
        const std::size_t package = launcher.find("pkg", 16);
        ASSERT_NE(package, std::string::npos);
        launcher[package - 1] ^= 0x01;
        auto changed = run_program("tvnpack", {.args = {"list", "l"}, .files = {{"l", launcher}}});
        EXPECT_NE(changed.out.find("(does not match)"), std::string::npos) << changed.out;
        // tool_crc includes the word "(matches)": the tool's line must stay as it was, so that
        // only the piece that was changed is reported.
        EXPECT_NE(changed.out.find(tool_crc), std::string::npos) << changed.out;
    }
}

}  // namespace
