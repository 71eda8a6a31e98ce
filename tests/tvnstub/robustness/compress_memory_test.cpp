// tvnpack compress streams its input: a 32 MiB file is compressed in 64 MiB of address
// space (in builds without the sanitizers) with a peak resident size no larger than for
// a 1 MiB file, and the result expands to the input.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "support/bounded_run.h"
#include "support/run_program.h"

namespace {

// Text and binary mixed: short words, runs and pseudo-random stretches.
std::string mixed_block(std::size_t size, uint32_t seed) {
    static const char* const words[] = {"the ", "palette ", "launcher ", "and ", "window ", "\r\n"};
    std::string out;
    out.reserve(size);
    while (out.size() < size) {
        seed = seed * 1664525u + 1013904223u;
        const uint32_t kind = seed >> 30;
        for (int i = 0; i < 200 && out.size() < size; ++i) {
            seed = seed * 1664525u + 1013904223u;
            if (kind == 0) out += static_cast<char>(seed >> 24);
            if (kind == 1) out += static_cast<char>('a' + i % 3);
            if (kind >= 2) out += words[(seed >> 24) % 6];
        }
    }
    out.resize(size);
    return out;
}

TEST(TvnpackCompress, MemoryDoesNotGrowWithTheInput) {
    const std::string block = mixed_block(1u << 20, 5);
    testsupport::temp_dir dir;
    long peak[2] = {0, 0};
    const int megabytes[2] = {1, 32};
    for (int i = 0; i < 2; ++i) {
        std::string input;
        for (int m = 0; m < megabytes[i]; ++m) input += block;
        testsupport::write_file(dir.path / "in", input);
        const auto packed = robustness::bounded_run("tvnpack", {"compress", "in", "in.sz"}, dir.path.string(),
                                                    {64u << 20, 0});
        ASSERT_EQ(packed.status, 0) << megabytes[i] << " MiB";
        peak[i] = packed.peak_rss_kib;
        const auto expanded = robustness::bounded_run("tvnpack", {"expand", "in.sz", "out"}, dir.path.string(),
                                                      {64u << 20, 0});
        ASSERT_EQ(expanded.status, 0) << megabytes[i] << " MiB";
        EXPECT_TRUE(testsupport::read_file(dir.path / "out") == input) << megabytes[i] << " MiB";
    }
    ASSERT_GT(peak[0], 0);
    EXPECT_LE(peak[1], peak[0] + 1024) << "peak resident KiB for 1 MiB: " << peak[0] << ", for 32 MiB: " << peak[1];
}

}  // namespace
