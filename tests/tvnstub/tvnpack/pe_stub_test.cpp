// tvnpack and Windows stubs: the PE reader over small images built here byte by byte
// (whole, and damaged one field at a time), and launchers built around such a stub.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "ground_support.h"
#include "support/peers.h"
#include "support/run_program.h"
#include "tvnpack/pe_stub.h"

namespace {

using ground::bytes;
using testsupport::run_program;
using testsupport::run_request;

// Builds small Windows images in memory, with chosen header or resource fields overridden, and
// checks what the PE reader and the tvnpack program make of them. make_pe lays out the image from
// a pe_fields value; reader cases pass the bytes straight to the library, while launcher cases go
// through pack, which runs tvnpack on a set of named files and hands back its status, messages and
// output. The put and get helpers work in little-endian order. The positions written in make_pe
// and the three constants after it describe the same layout, so they have to change together.
void put16(bytes& b, std::size_t at, uint32_t v) {
    b.at(at) = static_cast<uint8_t>(v);
    b.at(at + 1) = static_cast<uint8_t>(v >> 8);
}
void put32(bytes& b, std::size_t at, uint32_t v) {
    put16(b, at, v & 0xFFFF);
    put16(b, at + 2, v >> 16);
}
uint16_t get16(const bytes& b, std::size_t at) { return static_cast<uint16_t>(b.at(at) | b.at(at + 1) << 8); }
uint32_t get32(const bytes& b, std::size_t at) { return get16(b, at) | static_cast<uint32_t>(get16(b, at + 2)) << 16; }

// The image's fields that the cases change.
struct pe_fields {
    uint16_t magic = 0x20B;             // PE32+; 0x10B PE32
    // Changes just the pointer stored at 0x3C; the signature itself stays at 0x40, so another
    // value points away from a header that is still there.
    uint32_t pe_offset = 0x40;
    // Moves the directory's pointer and not the section, which stays at RVA 0x2000.
    uint32_t resource_rva = 0x2000;
    uint16_t type_entries = 2;          // entries of the RT_RCDATA directory
    uint32_t z1_size = 0x80;
    // Written as given, independent of the length of z1_name, so the two can disagree.
    uint16_t z1_name_length = 2;
    // At most three characters: they start at 0x82 in the tree, two bytes each, and the length of
    // "VER" sits at 0x88.
    const char* z1_name = "z1";         // as stored; looked up as "Z1"
};

// A 2 KiB image: headers, ".text" (RVA 0x1000, file 0x200) and ".rsrc" (RVA 0x2000, file
// 0x400) whose tree holds RT_RCDATA "z1" (file 0x500) and "VER" (file 0x600), 128 bytes each.
bytes make_pe(const pe_fields& f = {}) {
    bytes b(0x800, 0);
    b[0] = 'M';
    b[1] = 'Z';
    put32(b, 0x3C, f.pe_offset);
    const std::size_t pe = 0x40;
    b[pe] = 'P';
    b[pe + 1] = 'E';
    const std::size_t file_header = pe + 4;
    const uint16_t optional_size = f.magic == 0x20B ? 240 : 224;
    put16(b, file_header, 0x8664);
    put16(b, file_header + 2, 2);                  // sections
    put16(b, file_header + 16, optional_size);
    const std::size_t optional = file_header + 20;
    put16(b, optional, f.magic);
    // PE32+ has wider address fields ahead of the directory count, so the count lies at 108
    // instead of 92. The resource directory is the third pair after it, hence 2 * 8.
    const std::size_t count_at = f.magic == 0x20B ? 108 : 92;
    put32(b, optional + count_at, 16);             // data directories
    put32(b, optional + count_at + 4 + 2 * 8, f.resource_rva);
    put32(b, optional + count_at + 4 + 2 * 8 + 4, 0x400);
    // The section table starts at 0x148 for PE32+ and at 0x138 otherwise; its two 40-byte rows end
    // before 0x200, where the ".text" bytes begin.
    const std::size_t sections = optional + optional_size;
    const uint32_t layout[2][3] = {{0x1000, 0x200, 0x200}, {0x2000, 0x400, 0x400}};  // RVA, raw size, raw position
    for (std::size_t i = 0; i < 2; ++i) {
        const std::size_t s = sections + i * 40;
        put32(b, s + 8, layout[i][1]);
        put32(b, s + 12, layout[i][0]);
        put32(b, s + 16, layout[i][1]);
        put32(b, s + 20, layout[i][2]);
    }
    const std::size_t r = 0x400;  // the tree; its offsets count from here
    put16(b, r + 14, 1);          // root: one numbered entry, RT_RCDATA
    put32(b, r + 0x10, 10);
    // The high bit marks the target as a further directory, here at 0x20 in the tree, rather than
    // a data entry. In the name half of an entry the same bit marks an offset to a string.
    put32(b, r + 0x14, 0x80000000u | 0x20);
    put16(b, r + 0x20 + 12, f.type_entries);  // RT_RCDATA: named entries, each to its languages
    put32(b, r + 0x30, 0x80000000u | 0x80);
    put32(b, r + 0x34, 0x80000000u | 0x40);
    put32(b, r + 0x38, 0x80000000u | 0x88);
    put32(b, r + 0x3C, 0x80000000u | 0x60);
    for (const std::size_t languages : {std::size_t{0x40}, std::size_t{0x60}}) {
        put16(b, r + languages + 14, 1);
        put32(b, r + languages + 16, 0x409);
        // No high bit here: this is the leaf that gives a block's RVA and size.
        put32(b, r + languages + 20, languages == 0x40 ? 0xA0 : 0xB0);  // a data entry
    }
    // Stored names are a 16-bit character count followed by 16-bit characters, without a
    // terminator.
    put16(b, r + 0x80, f.z1_name_length);
    for (std::size_t i = 0; f.z1_name[i] != '\0'; ++i) put16(b, r + 0x82 + 2 * i, static_cast<uint8_t>(f.z1_name[i]));
    put16(b, r + 0x88, 3);
    for (std::size_t i = 0; i < 3; ++i) put16(b, r + 0x8A + 2 * i, static_cast<uint8_t>("VER"[i]));
    // An RVA and not a tree offset: 0x2100 lies 0x100 into ".rsrc", so the block is at 0x400 +
    // 0x100 = 0x500 in the file.
    put32(b, r + 0xA0, 0x2100);
    put32(b, r + 0xA4, f.z1_size);
    put32(b, r + 0xB0, 0x2200);
    put32(b, r + 0xB4, 0x80);
    // Code and resource bytes that the launcher must keep.
    for (std::size_t i = 0x200; i < 0x400; ++i) b[i] = static_cast<uint8_t>(i * 7);
    // Nonzero bytes behind the "VER" block, which ends at 0x680, so a write that runs past the
    // block shows up in the comparison with the image.
    for (std::size_t i = 0x700; i < 0x800; ++i) b[i] = static_cast<uint8_t>(i * 3);
    return b;
}

// These follow from the RVAs in make_pe, and the tests compare against them.
const uint32_t z1_position = 0x500;
const uint32_t ver_position = 0x600;
const uint32_t block_size = 0x80;

// Each case changes the default image and states two answers, since an image can be recognised and
// still yield no block. The optional header of another kind is such a case: pe_image accepts it,
// pe_find_rcdata does not. The oversized block starts 0x100 into a section of 0x400 bytes, so a
// size of 0x401 overruns it.
TEST(PeStub, FindsTheReservedBlocksAndRefusesDamagedImages) {
    const struct {
        const char* name;
        pe_fields fields;
        bool image;
        bool found;
    } cases[] = {
        {"PE32+", {}, true, true},
        {"PE32", {.magic = 0x10B}, true, true},
        {"optional header of another kind", {.magic = 0x107}, true, false},
        {"PE header beyond the file", {.pe_offset = 0x900}, false, false},
        {"resource tree outside every section", {.resource_rva = 0x9000}, true, false},
        {"RCDATA directory claiming more entries than the file holds", {.type_entries = 0xFFFF}, true, false},
        {"no entry named Z1", {.type_entries = 2, .z1_name = "z2"}, true, false},
        {"name running past the file", {.z1_name_length = 0xFFFF}, true, false},
        {"block running past its section", {.z1_size = 0x401}, true, false},
    };
    for (const auto& c : cases) {
        const bytes image = make_pe(c.fields);
        EXPECT_EQ(tvnpack::pe_image(image), c.image) << c.name;
        tvnpack::pe_block block;
        EXPECT_EQ(tvnpack::pe_find_rcdata(image, "Z1", block), c.found) << c.name;
        if (c.found) {
            EXPECT_EQ(block.position, z1_position) << c.name;
            EXPECT_EQ(block.size, block_size) << c.name;
            // Names match without regard to case: "ver" finds the stored "VER", as "Z1" finds "z1"
            // above. The same block variable is reused, so the lookup must succeed before its
            // position is read.
            ASSERT_TRUE(tvnpack::pe_find_rcdata(image, "ver", block)) << c.name;
            EXPECT_EQ(block.position, ver_position) << c.name;
        }
    }
    // The last section's raw data start at 0x400 and take 0x400 bytes; whatever follows 0x800
    // would be overlay.
    EXPECT_EQ(tvnpack::pe_image_end(make_pe()), 0x800u);
    EXPECT_FALSE(tvnpack::pe_image(ground::to_bytes(std::string(64, 'M'))));
}

struct packed {
    int status;
    std::string err;
    bytes launcher;
};

packed pack(const bytes& stub, const std::vector<std::string>& extra = {}) {
    run_request request;
    // Short names: the copy header, with its checksums, fits the image's 128-byte blocks.
    request.args = {"launcher", "--stub", "stub.exe", "--package", "p", "--tool", "t.exe", "--sig", "t.SIG",
                    "--store", "-o", "setup.exe"};
    request.args.insert(request.args.end(), extra.begin(), extra.end());
    request.files = {{"stub.exe", ground::to_string(stub)},
                     {"p", "the package"},
                     {"t.exe", "tool bytes"},
                     {"t.SIG", "sig"}};
    const auto result = run_program("tvnpack", request);
    const auto it = result.files.find("setup.exe");
    return {result.status, result.err, it != result.files.end() ? ground::to_bytes(it->second) : bytes()};
}

// The launcher: the image (an old overlay dropped), then the overlay at the next multiple
// of 16, and the overlay's copy header also in "Z1" and "VER", which lead to its pieces.
TEST(PeStub, LauncherKeepsTheImageAndCarriesThePackageAfterIt) {
    const bytes image = make_pe();
    bytes stub = image;
    const std::string old_overlay = "an old overlay";
    stub.insert(stub.end(), old_overlay.begin(), old_overlay.end());
    const packed p = pack(stub);
    ASSERT_EQ(p.status, 0) << p.err;
    const bytes& l = p.launcher;
    ASSERT_GT(l.size(), image.size());

    // Header position and length, from the overlay itself.
    const uint32_t header = 0x800;
    EXPECT_EQ(get16(l, header), header / 16) << "header_paragraph";
    // The strings begin after the 8 fixed bytes. The loop counts thirty terminating zeros, and its
    // last step leaves at just past the thirtieth; empty strings count too.
    std::size_t at = header + 8;
    for (int zeros = 0; zeros < 30; ++at)
        if (l.at(at) == 0) ++zeros;
    const std::size_t header_size = at + 12 - header;
    const uint32_t tool_size = get32(l, at + 4);
    const uint32_t sig_size = get32(l, at + 8);
    // The offset stored in the header counts from its byte 8, not from its start.
    const std::size_t tool_at = header + 8 + get16(l, header + 2);
    EXPECT_EQ(ground::to_string(bytes(l.begin() + static_cast<long>(tool_at), l.begin() + static_cast<long>(tool_at + tool_size))),
              "tool bytes");
    EXPECT_EQ(sig_size, 3u);
    // The 11 characters of the package are the very end of the file, so nothing follows it.
    EXPECT_EQ(ground::to_string(bytes(l.end() - 11, l.end())), "the package");

    const bytes header_bytes(l.begin() + header, l.begin() + static_cast<long>(header + header_size));
    for (const uint32_t block : {z1_position, ver_position}) {
        bytes expected = header_bytes;
        // A header shorter than the 128-byte block must be followed by zeros up to the block's
        // end.
        expected.resize(block_size, 0);
        EXPECT_TRUE(bytes(l.begin() + block, l.begin() + block + block_size) == expected) << "block at " << block;
    }
    // Every other byte of the image as it was.
    for (std::size_t i = 0; i < image.size(); ++i) {
        // The two blocks, 0x500 to 0x57F and 0x600 to 0x67F, were compared above and are the
        // permitted changes to the image.
        if ((i >= z1_position && i < z1_position + block_size) || (i >= ver_position && i < ver_position + block_size))
            continue;
        ASSERT_EQ(l[i], image[i]) << "image byte " << i;
    }
    const std::string text = ground::to_string(l);
    EXPECT_EQ(text.find(old_overlay), std::string::npos);
    EXPECT_EQ(text.find("TVNRSRC"), std::string::npos) << "a PE launcher has no appended resource directory";
}

// Thirty string terminators and 20 fixed bytes already make a header of 50 bytes, so a "Z1" of
// 0x20 bytes cannot hold it. Each refusal exits with 2, names its reason and leaves no setup.exe.
TEST(PeStub, RefusesStubsWithoutRoomForTheHeader) {
    const struct {
        const char* name;
        pe_fields fields;
        const char* message;
    } cases[] = {
        {"Z1 smaller than the header", {.z1_size = 0x20}, "does not fit"},
        {"no Z1", {.z1_name = "xx"}, "no RCDATA resource \"Z1\""},
        {"damaged section table", {.magic = 0x107}, "damaged section table"},
    };
    for (const auto& c : cases) {
        const packed p = pack(make_pe(c.fields));
        EXPECT_EQ(p.status, 2) << c.name;
        EXPECT_NE(p.err.find(c.message), std::string::npos) << c.name << ": " << p.err;
        EXPECT_TRUE(p.launcher.empty()) << c.name;
    }
}

// Stamping must leave a PE file byte for byte as it was, besides failing with a message.
TEST(PeStub, VersionRefusesAWindowsProgram) {
    const bytes image = make_pe();
    run_request request;
    request.args = {"version", "tool.exe", "--comments", "127"};
    request.files = {{"tool.exe", ground::to_string(image)}};
    const auto result = run_program("tvnpack", request);
    EXPECT_EQ(result.status, 2);
    EXPECT_NE(result.err.find("is a Windows program"), std::string::npos) << result.err;
    EXPECT_TRUE(result.files.at("tool.exe") == ground::to_string(image));
}

// A signed stub's signature covers the stub alone and lay in the overlay that the
// launcher drops: its Security directory entry is cleared, with a note; an unsigned
// stub's stays empty and nothing is said.
TEST(PeStub, ASignedStubsSecurityDirectoryIsCleared) {
    const std::size_t security_entry = 0x40 + 4 + 20 + 108 + 4 + 4 * 8;  // PE32+: entry 4 of the directories
    for (const bool signed_stub : {true, false}) {
        bytes stub = make_pe();
        if (signed_stub) {
            put32(stub, security_entry, static_cast<uint32_t>(stub.size()));
            put32(stub, security_entry + 4, 16);
            const std::string signature = "a signature here";
            stub.insert(stub.end(), signature.begin(), signature.end());
        }
        const packed p = pack(stub);
        ASSERT_EQ(p.status, 0) << p.err;
        EXPECT_EQ(get32(p.launcher, security_entry), 0u);
        EXPECT_EQ(get32(p.launcher, security_entry + 4), 0u);
        EXPECT_EQ(ground::to_string(p.launcher).find("a signature here"), std::string::npos);
        if (signed_stub)
            EXPECT_EQ(p.err, "tvnpack: note: stub.exe is signed: its signature does not cover the launcher and is left "
                             "out (sign the finished launcher)\n");
        else EXPECT_EQ(p.err, "");
    }
}

// A stub is the POSIX launcher (an ELF program) or a Windows program (a PE image):
// anything else is refused, by its name, and nothing is written.
TEST(PeStub, AStubThatIsNoProgramIsRefused) {
    bytes dos_only = make_pe();
    dos_only[0x40] = 'N';  // "MZ", but no "PE" where the DOS header points
    for (const std::string& stub : {std::string("some notes\n"), std::string(), std::string("\x7f" "EL"),
                                    ground::to_string(dos_only)}) {
        const packed p = pack(ground::to_bytes(stub));
        EXPECT_EQ(p.status, 2) << stub.size();
        EXPECT_EQ(p.err, "tvnpack: the stub stub.exe is neither a launcher stub of this system (an ELF program, such "
                         "as tvnstub) nor a Windows program (a PE image, such as tvnstub.exe)\n");
        EXPECT_TRUE(p.launcher.empty());
    }
}

// tvnpack list on a Windows launcher: the image and its overlay, the compiled-in blocks,
// and the copy header in "Z1", whose pieces lie in the overlay.
TEST(PeStub, ListShowsTheImageTheBlocksAndTheCopyHeader) {
    const packed p = pack(make_pe());
    ASSERT_EQ(p.status, 0) << p.err;
    run_request request;
    request.args = {"list", "setup.exe"};
    request.files = {{"setup.exe", ground::to_string(p.launcher)}};
    const auto listed = run_program("tvnpack", request);
    EXPECT_EQ(listed.status, 0) << listed.err;
    const std::string overlay = std::to_string(p.launcher.size() - 0x800);
    for (const std::string& line :
         {"Windows program (PE32+): image 2048 bytes, overlay " + overlay + " bytes\n",
          std::string("RCDATA       VER                    1536        128\n"),
          std::string("RCDATA       Z1                     1280        128\n"),
          std::string("copy header at 1280: header_paragraph 0x0080 (at 2048), layout 1, flags 0x8000, a copy of the "
                      "tool is carried\n"),
          std::string("10 bytes, stored, CRC-32 ")})
        EXPECT_NE(listed.out.find(line), std::string::npos) << line << "in:\n" << listed.out;
    EXPECT_EQ(listed.out.find("does not match"), std::string::npos) << listed.out;
}

// The version resource of a Windows program as windres compiles it: its "Comments" text.
TEST(PeStub, ListReadsTheVersionResourceWindresMade) {
    const std::string tool = testsupport::program_path("tvnstub_record_tool_127.exe");
    if (!std::filesystem::exists(tool)) {
        if (testsupport::in_ci()) FAIL() << tool << " is missing: build with -DWINDOWS_LAUNCHER=ON";
        GTEST_SKIP() << tool << " is not built (the Windows launcher is off or mingw-w64 is missing)";
    }
    const auto listed = run_program("tvnpack", {.args = {"list", tool}});
    EXPECT_EQ(listed.status, 0) << listed.err;
    EXPECT_NE(listed.out.find("Comments \"127\""), std::string::npos) << listed.out;
}

// The Windows launcher as built, signed with a throwaway certificate, then wrapped: the
// signature checker (osslsigncode) finds no signature in the launcher, and none left
// pointing into its overlay; the finished launcher, signed, verifies.
TEST(PeStub, AWrappedSignedStubLeavesNoStaleSignatureAndTheLauncherCanBeSigned) {
    REQUIRE_PEER("osslsigncode", "osslsigncode");
    REQUIRE_PEER("openssl", "openssl");
    const std::string stub = testsupport::program_path("tvnstub.exe");
    if (!std::filesystem::exists(stub)) {
        if (testsupport::in_ci()) FAIL() << stub << " is missing: build with -DWINDOWS_LAUNCHER=ON";
        GTEST_SKIP() << stub << " is not built (the Windows launcher is off or mingw-w64 is missing)";
    }
    testsupport::temp_dir dir;
    const std::string d = dir.path.string();
    const std::string quiet = " >/dev/null 2>&1";
    ASSERT_EQ(testsupport::run_shell("cd '" + d + "' && openssl req -x509 -newkey rsa:2048 -nodes -keyout key.pem -out "
                                     "cert.pem -days 2 -subj /CN=tvnpack-test" + quiet), 0);
    ASSERT_EQ(testsupport::run_shell("cd '" + d + "' && osslsigncode sign -certs cert.pem -key key.pem -in '" + stub +
                                     "' -out signed.exe" + quiet), 0);
    ground::write_bytes(dir.path / "pkg", ground::to_bytes("the package"));
    ground::write_bytes(dir.path / "t.exe", ground::to_bytes("tool bytes"));
    ground::write_bytes(dir.path / "t.SIG", ground::to_bytes("sig"));
    const std::string tvnpack = testsupport::program_path("tvnpack");
    ASSERT_EQ(testsupport::run_shell("cd '" + d + "' && '" + tvnpack + "' launcher --stub signed.exe --package pkg "
                                     "--tool t.exe --sig t.SIG -o setup.exe 2>note"), 0);
    EXPECT_NE(testsupport::read_file(dir.path / "note").find("is signed"), std::string::npos);

    ASSERT_EQ(testsupport::run_shell("cd '" + d + "' && osslsigncode verify -in setup.exe >verify 2>&1; true"), 0);
    const std::string verify = testsupport::read_file(dir.path / "verify");
    EXPECT_NE(verify.find("No signature found"), std::string::npos) << verify;
    EXPECT_EQ(verify.find("not at the end of the file"), std::string::npos) << verify;
    EXPECT_EQ(testsupport::run_shell("cd '" + d + "' && osslsigncode sign -certs cert.pem -key key.pem -in setup.exe "
                                     "-out signed-setup.exe" + quiet + " && osslsigncode verify -CAfile cert.pem -in "
                                     "signed-setup.exe" + quiet), 0);
}

}  // namespace
