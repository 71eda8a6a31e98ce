// tvnpack expand on damaged SZDD files: every cut of a small compressed file, headers
// whose length lies, an unknown mode. Each fails with exit 2 and writes nothing; the
// whole file expands to its original. Cross-checked with msexpand and libmspack: a cut
// they call damaged is one we refuse.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "formats/szdd_compress.h"
#include "ground_support.h"
#include "support/peers.h"
#include "support/run_program.h"

#ifdef HAVE_LIBMSPACK
#include <mspack.h>
#endif

namespace {

namespace fs = std::filesystem;
using ground::bytes;
using testsupport::run_program;

// A small file of text and binary, with literals and matches, and its compressed form.
const bytes& original() {
    static const bytes data = ground::mixed_bytes(700, 31);
    return data;
}

const bytes& packed() {
    static const bytes file = formats::szdd_compress(original().data(), original().size(), 'x');
    return file;
}

bytes cut(std::size_t length) { return bytes(packed().begin(), packed().begin() + static_cast<long>(length)); }

testsupport::run_result expand(const bytes& file) {
    return run_program("tvnpack", {.args = {"expand", "in.sz", "out"}, .files = {{"in.sz", ground::to_string(file)}}});
}

TEST(TvnpackExpand, EveryCutOfACompressedFileFails) {
    ASSERT_GT(packed().size(), 100u);
    for (std::size_t length = 1; length < packed().size(); ++length) {
        const auto r = expand(cut(length));
        EXPECT_EQ(r.status, 2) << "cut at " << length;
        EXPECT_EQ(r.files.size(), 1u) << "cut at " << length << ": no output, no temporary file";
        EXPECT_NE(r.err.find("expanding in.sz failed"), std::string::npos) << r.err;
    }
    const auto whole = expand(packed());
    EXPECT_EQ(whole.status, 0) << whole.err;
    EXPECT_TRUE(whole.files.at("out") == ground::to_string(original()));
    // An empty file is no cut SZDD file but an empty plain one: copied as it is.
    const auto empty = expand({});
    EXPECT_EQ(empty.status, 0) << empty.err;
    EXPECT_EQ(empty.files.at("out"), "");
}

TEST(TvnpackExpand, AHeaderThatDoesNotHoldFails) {
    const auto with_length = [](uint32_t length) {
        bytes file = packed();
        for (int i = 0; i < 4; ++i) file[10 + static_cast<std::size_t>(i)] = static_cast<uint8_t>(length >> (8 * i));
        return file;
    };
    const auto size = static_cast<uint32_t>(original().size());
    bytes mode_b = packed();
    mode_b[8] = 'B';
    struct case_t {
        const char* name;
        bytes file;
        std::string message;
    } cases[] = {
        {"a length of 0", with_length(0), "more than the 0 bytes"},
        {"a length one short", with_length(size - 1), "more than the"},
        {"a length one over", with_length(size + 1), "end early"},
        {"a length of 99999999", with_length(99999999), "of the 99999999 bytes"},
        {"a length of 4 GiB - 1", with_length(0xFFFFFFFFu), "end early"},
        {"mode B", mode_b, "unknown compression mode"},
    };
    for (const auto& c : cases) {
        const auto r = expand(c.file);
        EXPECT_EQ(r.status, 2) << c.name;
        EXPECT_EQ(r.files.size(), 1u) << c.name << ": no output";
        EXPECT_NE(r.err.find(c.message), std::string::npos) << c.name << ": " << r.err;
    }
}

// The cuts a peer calls damaged: the peer's verdict for each length, true for damaged.
template <typename Verdict>
void expect_refused_where_damaged(Verdict damaged) {
    int peer_damaged = 0;
    for (std::size_t length = 1; length <= packed().size(); ++length) {
        if (!damaged(cut(length))) continue;
        ++peer_damaged;
        EXPECT_EQ(expand(cut(length)).status, 2) << "cut at " << length;
    }
    EXPECT_FALSE(damaged(packed())) << "the peer reads the whole file";
    std::printf("the peer calls %d of %zu lengths damaged\n", peer_damaged, packed().size());
}

TEST(SzddPeers, MsexpandsDamagedCutsFailHere) {
    REQUIRE_PEER("msexpand", "mscompress");
    testsupport::temp_dir dir;
    expect_refused_where_damaged([&](const bytes& file) {
        ground::write_bytes(dir.path / "in", file);
        return testsupport::run_shell("msexpand < '" + (dir.path / "in").string() + "' > '" +
                                      (dir.path / "out").string() + "' 2>/dev/null") != 0;
    });
}

TEST(SzddPeers, LibmspacksDamagedCutsFailHere) {
#ifdef HAVE_LIBMSPACK
    testsupport::temp_dir dir;
    msszdd_decompressor* decompressor = mspack_create_szdd_decompressor(nullptr);
    ASSERT_NE(decompressor, nullptr);
    const std::string in = (dir.path / "in").string();
    const std::string out = (dir.path / "out").string();
    expect_refused_where_damaged([&](const bytes& file) {
        ground::write_bytes(in, file);
        return decompressor->decompress(decompressor, in.c_str(), out.c_str()) != MSPACK_ERR_OK;
    });
    mspack_destroy_szdd_decompressor(decompressor);
#else
    PEER_LIBRARY_MISSING("libmspack-dev");
#endif
}

}  // namespace
