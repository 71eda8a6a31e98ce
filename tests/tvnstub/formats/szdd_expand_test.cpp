// The SZDD expander (through LZCopy) against crafted streams, damaged and truncated
// files, our compressor's files, and the files of mscompress and libmspack's reading of
// the same streams.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "formats/szdd.h"
#include "formats/szdd_compress.h"
#include "ground_support.h"
#include "support/peers.h"
#include "support/run_program.h"
#include "tvnstub/winapi/lzexpand.h"

#ifdef HAVE_LIBMSPACK
#include <mspack.h>
#endif

namespace {

namespace fs = std::filesystem;
using ground::bytes;
using ground::expand_bytes;

const bytes header_a = {'S', 'Z', 'D', 'D', 0x88, 0xF0, 0x27, 0x33, 'A', 'e', 0, 0, 0, 0};

bytes with_header(const bytes& data) {
    bytes out = header_a;
    out.insert(out.end(), data.begin(), data.end());
    return out;
}

bytes alphabet(std::size_t n) {
    bytes out;
    for (std::size_t i = 0; i < n; ++i) out.push_back(static_cast<uint8_t>('A' + i));
    return out;
}

TEST(SzddExpand, CraftedStreams) {
    bytes twenty = alphabet(20);
    // Room for the whole stream from the start: growing a one-byte vector by insert
    // draws a false array-bounds warning from GCC 12 in some builds.
    bytes wrap_stream;
    wrap_stream.reserve(32);
    wrap_stream.push_back(0xFF);
    wrap_stream.insert(wrap_stream.end(), twenty.begin(), twenty.begin() + 8);
    wrap_stream.push_back(0xFF);
    wrap_stream.insert(wrap_stream.end(), twenty.begin() + 8, twenty.begin() + 16);
    wrap_stream.push_back(0x0F);  // four literals, then a match
    wrap_stream.insert(wrap_stream.end(), twenty.begin() + 16, twenty.end());
    wrap_stream.push_back(0xFE);  // window position 0xFFE, 6 bytes: reads 4094, 4095, 0, 1, 2, 3
    wrap_stream.push_back(0xF3);
    bytes wrap_expected = twenty;
    wrap_expected.insert(wrap_expected.end(), twenty.begin() + 14, twenty.end());

    struct case_t {
        const char* name;
        bytes file;
        bytes expected;
    } cases[] = {
        {"header only", header_a, {}},
        {"one group of literals", with_header({0xFF, 'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h'}), ground::to_bytes("abcdefgh")},
        {"a group cut short after its literals", with_header({0x07, 'x', 'y', 'z'}), ground::to_bytes("xyz")},
        {"a flag byte with nothing after it", with_header({0xFF}), {}},
        {"a match from the initial spaces", with_header({0x00, 0x00, 0x00}), ground::to_bytes("   ")},
        {"a match that wraps the window", with_header(wrap_stream), wrap_expected},
        {"a match that overlaps what it writes", with_header({0x01, 'x', 0xF0, 0xFF}), bytes(19, 'x')},
        {"a file that is not SZDD", ground::to_bytes("SZDX\x88\xF0\x27\x33" "A plain"),
         ground::to_bytes("SZDX\x88\xF0\x27\x33" "A plain")},
        {"a plain file shorter than the magic", ground::to_bytes("SZDD"), ground::to_bytes("SZDD")},
        {"an empty plain file", {}, {}},
    };
    for (const auto& c : cases) {
        bytes out;
        long result = expand_bytes(c.file, out);
        EXPECT_EQ(result, static_cast<long>(c.expected.size())) << c.name;
        EXPECT_EQ(out, c.expected) << c.name;
    }
}

TEST(SzddExpand, DamagedInputsAreErrors) {
    bytes mode_b = header_a;
    mode_b[8] = 'B';
    struct case_t {
        const char* name;
        bytes file;
        long expected;
    } cases[] = {
        {"the magic alone", bytes(header_a.begin(), header_a.begin() + 8), LZERROR_READ},
        {"a header one byte short", bytes(header_a.begin(), header_a.end() - 1), LZERROR_READ},
        {"mode B", mode_b, LZERROR_UNKNOWNALG},
        {"a match cut short", with_header({0x00, 0x12}), LZERROR_READ},
        {"a match cut short after literals", with_header({0x03, 'a', 'b', 0x40}), LZERROR_READ},
    };
    for (const auto& c : cases) {
        bytes out;
        EXPECT_EQ(expand_bytes(c.file, out), c.expected) << c.name;
    }
}

TEST(SzddExpand, BadHandlesAndWriteErrors) {
    testsupport::temp_dir dir;
    ground::write_bytes(dir.path / "in", with_header({0xFF, 'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h'}));
    std::string in_name = (dir.path / "in").string();
    winapi::OFSTRUCT record{};
    winapi::HFILE source = winapi::LZOpenFile(in_name.data(), &record, OF_READ);
    ASSERT_GT(source, 0);
    EXPECT_EQ(winapi::LZCopy(30000, source), LZERROR_BADINHANDLE);
    EXPECT_EQ(winapi::LZCopy(source, 30000), LZERROR_BADOUTHANDLE);
    // A destination open for reading only refuses the write.
    winapi::HFILE read_only = winapi::LZOpenFile(in_name.data(), &record, OF_READ);
    ASSERT_GT(read_only, 0);
    EXPECT_EQ(winapi::LZCopy(source, read_only), LZERROR_WRITE);
    winapi::LZClose(read_only);
    winapi::LZClose(source);

    std::string missing = (dir.path / "missing" / "x").string();
    EXPECT_EQ(winapi::LZOpenFile(missing.data(), &record, OF_READ), LZERROR_BADINHANDLE);
    EXPECT_EQ(winapi::LZOpenFile(missing.data(), &record, OF_CREATE), LZERROR_BADOUTHANDLE);
}

// Every truncation of a compressed file expands to a beginning of the original or is an
// error; garbage after a valid header never reads or writes outside the window.
TEST(SzddExpand, TruncatedAndRandomData) {
    bytes original = ground::mixed_bytes(3000, 7);
    bytes packed = formats::szdd_compress(original.data(), original.size(), 'x');
    int errors = 0;
    for (std::size_t cut = 0; cut <= packed.size(); cut += 1 + cut / 64) {
        bytes out;
        long result = expand_bytes(bytes(packed.begin(), packed.begin() + static_cast<long>(cut)), out);
        if (result < 0) {
            EXPECT_EQ(result, LZERROR_READ) << cut;
            ++errors;
            continue;
        }
        if (cut < formats::szdd_magic.size()) continue;  // too short to be SZDD: copied as it is
        ASSERT_LE(out.size(), original.size()) << cut;
        EXPECT_TRUE(std::equal(out.begin(), out.end(), original.begin())) << cut;
    }
    EXPECT_GT(errors, 0);
    for (uint32_t seed = 1; seed <= 40; ++seed) {
        bytes out;
        long result = expand_bytes(with_header(ground::random_bytes(500 + seed * 37, seed)), out);
        EXPECT_TRUE(result == LZERROR_READ || result == static_cast<long>(out.size())) << seed;
    }
}

// The expander keeps its state across blocks of any size: fed one byte at a time it
// gives what it gives for the whole data.
TEST(SzddExpand, BlockBoundariesDoNotMatter) {
    bytes original = ground::mixed_bytes(20000, 3);
    bytes packed = formats::szdd_compress(original.data(), original.size(), 0);
    for (std::size_t step : {std::size_t{1}, std::size_t{2}, std::size_t{7}, std::size_t{4096}}) {
        formats::szdd_expander state;
        formats::szdd_expand_begin(state);
        bytes out;
        uint8_t room[64];
        std::size_t at = formats::szdd_header_size;
        while (at < packed.size()) {
            std::size_t n = std::min(step, packed.size() - at);
            std::size_t used = 0;
            while (used < n) {
                std::size_t produced = 0;
                used += formats::szdd_expand_block(state, packed.data() + at + used, n - used, room, sizeof room, &produced);
                out.insert(out.end(), room, room + produced);
            }
            at += n;
        }
        EXPECT_TRUE(formats::szdd_expand_complete(state)) << step;
        EXPECT_EQ(out, original) << step;
    }
}

TEST(SzddPeers, WeExpandFilesOfMscompress) {
    REQUIRE_PEER("mscompress", "mscompress");
    testsupport::temp_dir dir;
    for (const auto& s : ground::szdd_samples()) {
        if (s.data.size() < 16) continue;  // mscompress 0.4 corrupts shorter files
        fs::path in = dir.path / "sample.bin";
        fs::path packed = dir.path / "sample.bin_";
        fs::remove(packed);
        ground::write_bytes(in, s.data);
        ASSERT_EQ(testsupport::run_shell("cd '" + dir.path.string() + "' && mscompress sample.bin >/dev/null 2>&1"), 0)
            << s.name;
        ASSERT_TRUE(fs::exists(packed)) << s.name;
        bytes out;
        EXPECT_EQ(ground::lz_expand_file(packed, dir.path / "out", out), static_cast<long>(s.data.size())) << s.name;
        EXPECT_EQ(out, s.data) << s.name;
    }
}

#ifdef HAVE_LIBMSPACK
// Compressed data shortened, where needed, so that it does not end inside a match.
bytes whole_items(bytes stream) {
    formats::szdd_expander state;
    formats::szdd_expand_begin(state);
    std::vector<uint8_t> room(stream.size() * formats::szdd_max_match + formats::szdd_max_match);
    std::size_t produced = 0;
    formats::szdd_expand_block(state, stream.data(), stream.size(), room.data(), room.size(), &produced);
    if (!formats::szdd_expand_complete(state)) stream.pop_back();
    return stream;
}
#endif

// What libmspack, the reference reader, makes of crafted streams is what we make of them.
// A match cut short at the end it drops without a word; we write the same bytes and
// report the file as truncated.
TEST(SzddPeers, LibmspackAgreesOnCraftedStreams) {
#ifdef HAVE_LIBMSPACK
    testsupport::temp_dir dir;
    msszdd_decompressor* decompressor = mspack_create_szdd_decompressor(nullptr);
    ASSERT_NE(decompressor, nullptr);
    struct case_t {
        const char* name;
        bytes stream;
        bool truncated;
    } cases[] = {
        {"an overlapping match", {0x01, 'x', 0xF0, 0xFF}, false},
        {"a match from the initial spaces", {0x00, 0x00, 0x00}, false},
        {"a flag byte alone", {0xFF}, false},
        {"a short last group", {0x07, 'x', 'y', 'z'}, false},
        {"random data ending on a whole item", whole_items(ground::random_bytes(3001, 77)), false},
        {"a match cut short", {0x03, 'a', 'b', 0x40}, true},
    };
    for (const auto& c : cases) {
        std::string in = (dir.path / "in").string();
        std::string out = (dir.path / "out").string();
        ground::write_bytes(in, with_header(c.stream));
        ASSERT_EQ(decompressor->decompress(decompressor, in.c_str(), out.c_str()), MSPACK_ERR_OK) << c.name;
        bytes ours;
        long result = expand_bytes(with_header(c.stream), ours);
        EXPECT_EQ(ours, ground::read_bytes(out)) << c.name;
        EXPECT_EQ(result, c.truncated ? LZERROR_READ : static_cast<long>(ours.size())) << c.name;
    }
    mspack_destroy_szdd_decompressor(decompressor);
#else
    PEER_LIBRARY_MISSING("libmspack-dev");
#endif
}

}  // namespace
