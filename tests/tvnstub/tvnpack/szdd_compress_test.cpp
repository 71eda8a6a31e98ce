// Our SZDD compressor: its files expand to the original, through our expander and
// through msexpand and libmspack.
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

using ground::bytes;
using ground::expand_bytes;

// The magic and mode 'A' that every file of ours begins with.
const bytes magic = {'S', 'Z', 'D', 'D', 0x88, 0xF0, 0x27, 0x33};

TEST(SzddCompress, ExpandsToTheOriginal) {
    for (const auto& s : ground::szdd_samples()) {
        bytes packed = formats::szdd_compress(s.data.data(), s.data.size(), 'e');
        ASSERT_GE(packed.size(), formats::szdd_header_size) << s.name;
        EXPECT_EQ(bytes(packed.begin(), packed.begin() + 8), magic) << s.name;
        EXPECT_EQ(packed[8], 'A') << s.name;
        EXPECT_EQ(packed[9], 'e') << s.name;
        EXPECT_EQ(ground::get32(packed, 10), s.data.size()) << s.name;
        // At worst a flag byte for every eight literals.
        EXPECT_LE(packed.size(), 14 + s.data.size() + (s.data.size() + 7) / 8) << s.name;
        bytes out;
        EXPECT_EQ(expand_bytes(packed, out), static_cast<long>(s.data.size())) << s.name;
        EXPECT_EQ(out, s.data) << s.name;
    }
    bytes run(100000, 'a');
    bytes packed = formats::szdd_compress(run.data(), run.size(), 0);
    EXPECT_LT(packed.size(), run.size() / 8);
}

// The compressor takes its input in blocks: however the input is cut, by single bytes,
// odd sizes or blocks larger than its buffer, the compressed bytes are the same, and the
// header written for the length counted matches the one for the whole input.
TEST(SzddCompress, BlocksOfAnySizeGiveTheSameFile) {
    bytes long_input = ground::mixed_bytes(400000, 17);
    std::vector<ground::szdd_sample> inputs = ground::szdd_samples();
    inputs.push_back({"longer than the buffer", long_input});
    for (const auto& s : inputs) {
        const bytes whole = formats::szdd_compress(s.data.data(), s.data.size(), 'e');
        for (std::size_t step : {std::size_t{1}, std::size_t{23}, std::size_t{4096}, std::size_t{65537},
                                 std::size_t{300000}}) {
            if (step == 1 && s.data.size() > 70000) continue;  // byte by byte only for the smaller ones
            formats::szdd_compressor c;
            formats::szdd_compress_begin(c);
            bytes out;
            for (std::size_t at = 0; at < s.data.size(); at += step)
                formats::szdd_compress_feed(c, s.data.data() + at, std::min(step, s.data.size() - at), out);
            formats::szdd_compress_finish(c, out);
            EXPECT_EQ(c.taken, s.data.size()) << s.name << ", blocks of " << step;
            const auto header = formats::szdd_header_bytes('e', static_cast<uint32_t>(c.taken));
            out.insert(out.begin(), header.begin(), header.end());
            EXPECT_TRUE(out == whole) << s.name << ", blocks of " << step;
        }
    }
}

TEST(SzddPeers, MsexpandExpandsOurFiles) {
    REQUIRE_PEER("msexpand", "mscompress");
    testsupport::temp_dir dir;
    for (const auto& s : ground::szdd_samples()) {
        ground::write_bytes(dir.path / "in", formats::szdd_compress(s.data.data(), s.data.size(), 'n'));
        std::string command = "msexpand < '" + (dir.path / "in").string() + "' > '" + (dir.path / "out").string() + "'";
        ASSERT_EQ(testsupport::run_shell(command), 0) << s.name;
        EXPECT_EQ(ground::read_bytes(dir.path / "out"), s.data) << s.name;
    }
}

TEST(SzddPeers, LibmspackExpandsOurFiles) {
#ifdef HAVE_LIBMSPACK
    testsupport::temp_dir dir;
    msszdd_decompressor* decompressor = mspack_create_szdd_decompressor(nullptr);
    ASSERT_NE(decompressor, nullptr);
    for (const auto& s : ground::szdd_samples()) {
        std::string in = (dir.path / "in").string();
        std::string out = (dir.path / "out").string();
        ground::write_bytes(in, formats::szdd_compress(s.data.data(), s.data.size(), 'n'));
        EXPECT_EQ(decompressor->decompress(decompressor, in.c_str(), out.c_str()), MSPACK_ERR_OK) << s.name;
        EXPECT_EQ(ground::read_bytes(out), s.data) << s.name;
    }
    mspack_destroy_szdd_decompressor(decompressor);
#else
    PEER_LIBRARY_MISSING("libmspack-dev");
#endif
}

}  // namespace
