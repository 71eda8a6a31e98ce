// The SZDD expander (through LZCopy) and our compressor, against crafted streams, against
// each other, and against mscompress, msexpand and libmspack.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "ground_support.h"
#include "support/peers.h"
#include "support/run_program.h"
#include "tvnpack/szdd_compress.h"
#include "tvnstub/winapi/lzexpand.h"
#include "tvnstub/winapi/szdd.h"

#ifdef HAVE_LIBMSPACK
#include <mspack.h>
#endif

namespace {

namespace fs = std::filesystem;
using ground::bytes;

// Eight bytes of magic, the mode at 8, one more character at 9 and a four-byte length at 10. The
// length stays 0 even when data follows, and the streams below must still expand fully, so the
// expander cannot be relying on it.
const bytes header_a = {'S', 'Z', 'D', 'D', 0x88, 0xF0, 0x27, 0x33, 'A', 'e', 0, 0, 0, 0};

bytes with_header(const bytes& data) {
    bytes out = header_a;
    out.insert(out.end(), data.begin(), data.end());
    return out;
}

// With a text shorter than the longest match, such as three letters, a match can run on into bytes
// it has only just written.
bytes repeat(const std::string& text, std::size_t times) {
    bytes out;
    for (std::size_t i = 0; i < times; ++i) out.insert(out.end(), text.begin(), text.end());
    return out;
}

// Goes through real files, so opening, copying and closing are tested along with the expander.
// After an error out still receives the bytes written before it.
long expand_bytes(const bytes& file, bytes& out) {
    testsupport::temp_dir dir;
    ground::write_bytes(dir.path / "in", file);
    return ground::lz_expand_file(dir.path / "in", dir.path / "out", out);
}

bytes alphabet(std::size_t n) {
    bytes out;
    for (std::size_t i = 0; i < n; ++i) out.push_back(static_cast<uint8_t>('A' + i));
    return out;
}

TEST(SzddExpand, CraftedStreams) {
    // All twenty letters differ, so a match read from the wrong window position cannot give the
    // right output by chance.
    bytes twenty = alphabet(20);
    // Each flag byte covers eight items, lowest bit first: a set bit is a literal byte, a clear
    // bit a two-byte match. Literals start at window position 0xFF0, which is 4080, so letters 0
    // to 15 fill it up to 4095 and letters 16 to 19 go to positions 0 to 3.
    bytes wrap_stream = {0xFF};
    wrap_stream.insert(wrap_stream.end(), twenty.begin(), twenty.begin() + 8);
    wrap_stream.push_back(0xFF);
    wrap_stream.insert(wrap_stream.end(), twenty.begin() + 8, twenty.begin() + 16);
    wrap_stream.push_back(0x0F);  // four literals, then a match
    wrap_stream.insert(wrap_stream.end(), twenty.begin() + 16, twenty.end());
    wrap_stream.push_back(0xFE);  // window position 0xFFE, 6 bytes: reads 4094, 4095, 0, 1, 2, 3
    // The high half holds the top four bits of the position, and the low half is the length less
    // 3: 0xF3 with 0xFE means position 0xFFE and 3 + 3 = 6 bytes.
    wrap_stream.push_back(0xF3);
    bytes wrap_expected = twenty;
    // Position 4094 holds letter 4094 - 4080 = 14, so the match repeats the last six letters.
    wrap_expected.insert(wrap_expected.end(), twenty.begin() + 14, twenty.end());

    // In the overlap case the literal x lands at 0xFF0, and the match starts right there with
    // length 15 + 3 = 18, reading each byte just after writing it, for 19 in all. The three zero
    // bytes are a match at position 0, not yet written, so it yields the spaces the window starts
    // with. Input without the full magic is copied unchanged.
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
        // The result of LZCopy is the number of bytes written, so a plain copy reports its length
        // too.
        EXPECT_EQ(result, static_cast<long>(c.expected.size())) << c.name;
        EXPECT_EQ(out, c.expected) << c.name;
    }
}

TEST(SzddExpand, DamagedInputsAreErrors) {
    bytes mode_b = header_a;
    mode_b[8] = 'B';
    // Once the eight magic bytes are there the file counts as SZDD, so a missing rest of the
    // header is an error and not a plain copy. In the last case 0x03 announces two literals and
    // then a match, of which only the first byte 0x40 is present.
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
    // No handle 30000 was opened here. Using it on one side at a time shows which code belongs to
    // which side.
    EXPECT_EQ(winapi::LZCopy(30000, source), LZERROR_BADINHANDLE);
    EXPECT_EQ(winapi::LZCopy(source, 30000), LZERROR_BADOUTHANDLE);
    // A destination open for reading only refuses the write.
    winapi::HFILE read_only = winapi::LZOpenFile(in_name.data(), &record, OF_READ);
    ASSERT_GT(read_only, 0);
    // The source expands to eight bytes, so a write really is attempted.
    EXPECT_EQ(winapi::LZCopy(source, read_only), LZERROR_WRITE);
    winapi::LZClose(read_only);
    winapi::LZClose(source);

    // The directory itself is absent, so creating the file fails as well as reading it. The mode
    // decides which of the two codes comes back.
    std::string missing = (dir.path / "missing" / "x").string();
    EXPECT_EQ(winapi::LZOpenFile(missing.data(), &record, OF_READ), LZERROR_BADINHANDLE);
    EXPECT_EQ(winapi::LZOpenFile(missing.data(), &record, OF_CREATE), LZERROR_BADOUTHANDLE);
}

// Every truncation of a compressed file expands to a beginning of the original or is an
// error; garbage after a valid header never reads or writes outside the window.
TEST(SzddExpand, TruncatedAndRandomData) {
    bytes original = ground::mixed_bytes(3000, 7);
    bytes packed = tvnpack::szdd_compress(original.data(), original.size(), 'x');
    int errors = 0;
    // Tries every length up to 64 and then takes growing steps, which keeps down the number of
    // files written while still covering the header byte by byte.
    for (std::size_t cut = 0; cut <= packed.size(); cut += 1 + cut / 64) {
        bytes out;
        long result = expand_bytes(bytes(packed.begin(), packed.begin() + static_cast<long>(cut)), out);
        if (result < 0) {
            // A shortened file may fail only as a read error; any other code would mean the cut
            // was misread as different damage.
            EXPECT_EQ(result, LZERROR_READ) << cut;
            ++errors;
            continue;
        }
        if (cut < winapi::szdd_magic.size()) continue;  // too short to be SZDD: copied as it is
        ASSERT_LE(out.size(), original.size()) << cut;
        EXPECT_TRUE(std::equal(out.begin(), out.end(), original.begin())) << cut;
    }
    // Guards against a loop that never met an error: the cuts from 8 to 13 bytes end inside the
    // header and must fail.
    EXPECT_GT(errors, 0);
    for (uint32_t seed = 1; seed <= 40; ++seed) {
        bytes out;
        // Sizes run from 537 to 1980 bytes. Random data may or may not end inside a match, so both
        // outcomes are accepted, but a count that is returned must equal what was written.
        long result = expand_bytes(with_header(ground::random_bytes(500 + seed * 37, seed)), out);
        EXPECT_TRUE(result == LZERROR_READ || result == static_cast<long>(out.size())) << seed;
    }
}

// The expander keeps its state across blocks of any size: fed one byte at a time it
// gives what it gives for the whole data.
TEST(SzddExpand, BlockBoundariesDoNotMatter) {
    bytes original = ground::mixed_bytes(20000, 3);
    bytes packed = tvnpack::szdd_compress(original.data(), original.size(), 0);
    for (std::size_t step : {std::size_t{1}, std::size_t{2}, std::size_t{7}, std::size_t{4096}}) {
        // A fresh state for each step size, kept over all blocks of that run. The step of one byte
        // splits flag bytes from their items and matches in half.
        winapi::szdd_expander state;
        winapi::szdd_expand_begin(state);
        bytes out;
        // Small on purpose: 64 bytes hold only a few long matches, so with large steps the output
        // fills up before the input is used.
        uint8_t room[64];
        // The block functions take compressed data only; the caller skips the header.
        std::size_t at = winapi::szdd_header_size;
        while (at < packed.size()) {
            std::size_t n = std::min(step, packed.size() - at);
            std::size_t used = 0;
            // A full room makes the expander stop early, and the call is repeated with the input
            // it has not used. The loop ends when the input is used up, so the expander must not
            // count input as used while output for it is still waiting.
            while (used < n) {
                std::size_t produced = 0;
                used += winapi::szdd_expand_block(state, packed.data() + at + used, n - used, room, sizeof room, &produced);
                out.insert(out.end(), room, room + produced);
            }
            at += n;
        }
        // True only if the input did not stop in the middle of a match.
        EXPECT_TRUE(winapi::szdd_expand_complete(state)) << step;
        EXPECT_EQ(out, original) << step;
    }
}

struct sample {
    const char* name;
    bytes data;
};

std::vector<sample> samples() {
    // The repeat starts 4095 bytes back, one short of the 4096-byte window, and noise offers
    // hardly any nearer matches to choose instead.
    bytes far_repeat = ground::random_bytes(4095, 11);
    bytes at_4095 = far_repeat;
    at_4095.insert(at_4095.end(), far_repeat.begin(), far_repeat.begin() + 500);
    bytes at_4096 = ground::random_bytes(4096, 12);
    at_4096.insert(at_4096.end(), at_4096.begin(), at_4096.begin() + 500);
    bytes wrap = ground::random_bytes(6000, 13);
    // The first repeat lies 3000 bytes back and can be matched across the end of the window. The
    // second has its nearest source 6000 or more bytes back, outside the window, so a stale
    // position would bring wrong bytes.
    bytes wrap_twice = wrap;
    wrap_twice.insert(wrap_twice.end(), wrap.begin() + 3000, wrap.end());
    wrap_twice.insert(wrap_twice.end(), wrap.begin(), wrap.end());
    // More spaces than the window holds. The compressor may match the window's initial spaces from
    // the first byte, provided both sides start with the same fill.
    bytes leading_spaces(5000, ' ');
    bytes tail = ground::to_bytes("after the spaces");
    leading_spaces.insert(leading_spaces.end(), tail.begin(), tail.end());
    return {
        {"empty", {}},
        {"one byte", {0x41}},
        {"two bytes", {0x00, 0xFF}},
        {"sixteen bytes", ground::to_bytes("0123456789abcdef")},
        {"a run", bytes(100000, 'a')},
        {"a run of zeros", bytes(70000, 0)},
        {"random", ground::random_bytes(70000, 5)},
        {"text and binary", ground::mixed_bytes(300000, 9)},
        {"repeats 4095 back", at_4095},
        {"repeats 4096 back", at_4096},
        {"repeats across the window wrap", wrap_twice},
        {"leading spaces", leading_spaces},
        {"a short period", repeat("abc", 5000)},
    };
}

TEST(SzddCompress, ExpandsToTheOriginal) {
    for (const auto& s : samples()) {
        bytes packed = tvnpack::szdd_compress(s.data.data(), s.data.size(), 'e');
        // Has to stop the test on failure, since the checks below index the header directly.
        ASSERT_GE(packed.size(), winapi::szdd_header_size) << s.name;
        EXPECT_EQ(bytes(packed.begin(), packed.begin() + 8), bytes(header_a.begin(), header_a.begin() + 8)) << s.name;
        EXPECT_EQ(packed[8], 'A') << s.name;
        EXPECT_EQ(packed[9], 'e') << s.name;
        // The compressor, unlike the crafted header above, records the true original length, low
        // byte first.
        EXPECT_EQ(ground::get32(packed, 10), s.data.size()) << s.name;
        // At worst a flag byte for every eight literals.
        EXPECT_LE(packed.size(), 14 + s.data.size() + (s.data.size() + 7) / 8) << s.name;
        bytes out;
        EXPECT_EQ(expand_bytes(packed, out), static_cast<long>(s.data.size())) << s.name;
        EXPECT_EQ(out, s.data) << s.name;
    }
    bytes run(100000, 'a');
    bytes packed = tvnpack::szdd_compress(run.data(), run.size(), 0);
    // The longest match is 18 bytes, so eight of them cover 144 bytes with 16 bytes and a flag.
    // The run then needs about 100000 / 144 * 17 = 11800 bytes, under the limit of 12500. Failing
    // this means matches are being cut short or missed.
    EXPECT_LT(packed.size(), run.size() / 8);
}

TEST(SzddPeers, MsexpandExpandsOurFiles) {
    REQUIRE_PEER("msexpand", "mscompress");
    testsupport::temp_dir dir;
    for (const auto& s : samples()) {
        ground::write_bytes(dir.path / "in", tvnpack::szdd_compress(s.data.data(), s.data.size(), 'n'));
        // The quotes keep each path a single shell word.
        std::string command = "msexpand < '" + (dir.path / "in").string() + "' > '" + (dir.path / "out").string() + "'";
        ASSERT_EQ(testsupport::run_shell(command), 0) << s.name;
        EXPECT_EQ(ground::read_bytes(dir.path / "out"), s.data) << s.name;
    }
}

TEST(SzddPeers, WeExpandFilesOfMscompress) {
    REQUIRE_PEER("mscompress", "mscompress");
    testsupport::temp_dir dir;
    for (const auto& s : samples()) {
        if (s.data.size() < 16) continue;  // mscompress 0.4 corrupts shorter files
        fs::path in = dir.path / "sample.bin";
        fs::path packed = dir.path / "sample.bin_";
        // The name is the same for each sample, so the old result is removed first. Otherwise the
        // exists check could pass on a file left by the previous round.
        fs::remove(packed);
        ground::write_bytes(in, s.data);
        // Runs inside the directory with a bare file name, so the packed file is looked for there
        // under the same name with an underscore added.
        ASSERT_EQ(testsupport::run_shell("cd '" + dir.path.string() + "' && mscompress sample.bin >/dev/null 2>&1"), 0)
            << s.name;
        ASSERT_TRUE(fs::exists(packed)) << s.name;
        bytes out;
        EXPECT_EQ(ground::lz_expand_file(packed, dir.path / "out", out), static_cast<long>(s.data.size())) << s.name;
        EXPECT_EQ(out, s.data) << s.name;
    }
}

TEST(SzddPeers, LibmspackExpandsOurFiles) {
#ifdef HAVE_LIBMSPACK
    testsupport::temp_dir dir;
    msszdd_decompressor* decompressor = mspack_create_szdd_decompressor(nullptr);
    ASSERT_NE(decompressor, nullptr);
    for (const auto& s : samples()) {
        std::string in = (dir.path / "in").string();
        std::string out = (dir.path / "out").string();
        ground::write_bytes(in, tvnpack::szdd_compress(s.data.data(), s.data.size(), 'n'));
        // The other reader must accept the file and also produce the same bytes, as a success code
        // alone would not show a wrong match position.
        EXPECT_EQ(decompressor->decompress(decompressor, in.c_str(), out.c_str()), MSPACK_ERR_OK) << s.name;
        EXPECT_EQ(ground::read_bytes(out), s.data) << s.name;
    }
    mspack_destroy_szdd_decompressor(decompressor);
#else
    PEER_LIBRARY_MISSING("libmspack-dev");
#endif
}

// Compressed data shortened, where needed, so that it does not end inside a match.
bytes whole_items(bytes stream) {
    winapi::szdd_expander state;
    winapi::szdd_expand_begin(state);
    // No input byte can produce more than one longest match, so this room lets a single call take
    // the whole stream. The extra term keeps the buffer from being empty for an empty stream.
    std::vector<uint8_t> room(stream.size() * winapi::szdd_max_match + winapi::szdd_max_match);
    std::size_t produced = 0;
    winapi::szdd_expand_block(state, stream.data(), stream.size(), room.data(), room.size(), &produced);
    // An incomplete end means that only the first of a match's two bytes was there, so removing
    // one byte ends the stream after the item before it.
    if (!winapi::szdd_expand_complete(state)) stream.pop_back();
    return stream;
}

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
        // Set when our result must be a read error although the other reader reports success; the
        // bytes written have to agree in both cases.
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
        // Compared whatever the result, which holds us to writing the literals before the cut
        // match: a and b in the truncated case.
        EXPECT_EQ(ours, ground::read_bytes(out)) << c.name;
        EXPECT_EQ(result, c.truncated ? LZERROR_READ : static_cast<long>(ours.size())) << c.name;
    }
    mspack_destroy_szdd_decompressor(decompressor);
#else
    PEER_LIBRARY_MISSING("libmspack-dev");
#endif
}

}  // namespace
