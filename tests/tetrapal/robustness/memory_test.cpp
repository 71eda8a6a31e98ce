// tetrapal's resource bounds: its memory is a fixed set of blocks (one block of rows of
// at most 65520 bytes or one row, the census of 8000 entries, the pool of 4000
// tetrahedra) and rows sized from the width (error rows, the encoder's window of
// rows), so a large image must not make it use more; and the census and the
// tetrahedron pool stop at their sizes, whatever the image holds.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "support/run_program.h"
#include "support/bounded_run.h"

namespace {

// An uncompressed 24-bit Targa image of pseudo-random pixels (every pixel its own
// colour, near enough), stored bottom row first.
std::string random_tga(uint16_t width, uint16_t height, uint32_t seed) {
    std::string file(18, '\0');
    file[2] = 2;
    file[12] = static_cast<char>(width & 0xFF);
    file[13] = static_cast<char>(width >> 8);
    file[14] = static_cast<char>(height & 0xFF);
    file[15] = static_cast<char>(height >> 8);
    file[16] = 24;
    const std::size_t bytes = std::size_t{3} * width * height;
    file.reserve(18 + bytes);
    for (std::size_t i = 0; i < bytes; ++i) {
        seed = seed * 1103515245u + 12345u;
        file.push_back(static_cast<char>(seed >> 16));
    }
    return file;
}

// The number after `label` and " = " in the report, or -1.
long reported(const std::string& out, const std::string& label) {
    const std::string key = label + " = ";
    const std::size_t at = out.find(key);
    if (at == std::string::npos) return -1;
    return std::strtol(out.c_str() + at + key.size(), nullptr, 10);
}

bool looks_like_gif(const std::string& gif, uint16_t width, uint16_t height) {
    return gif.size() > 13 && gif.compare(0, 6, "GIF87a") == 0 && static_cast<uint8_t>(gif[6]) == (width & 0xFF) &&
           static_cast<uint8_t>(gif[7]) == (width >> 8) && static_cast<uint8_t>(gif[8]) == (height & 0xFF) &&
           static_cast<uint8_t>(gif[9]) == (height >> 8) && gif.back() == ';';
}

constexpr uint64_t mib = 1024 * 1024;

}  // namespace

// The same program on a 16 x 16 image and on images of 3 and 12 MiB: the larger ones
// may not raise the peak resident size by more than a few blocks, and in a build
// without the sanitizers the whole run fits 64 MiB of address space.
TEST(TetrapalMemory, DoesNotGrowWithTheImage) {
    testsupport::temp_dir dir;
    testsupport::write_file(dir.path / "small.tga", random_tga(16, 16, 1));
    testsupport::write_file(dir.path / "square.tga", random_tga(1024, 1024, 2));
    testsupport::write_file(dir.path / "wide.tga", random_tga(4096, 1024, 3));
    const robustness::limits limit{64 * mib, 0};

    const auto small = robustness::bounded_run("tetrapal", {"small.tga", "small.gif"}, dir.path.string(), limit);
    ASSERT_EQ(small.status, 0) << small.out;
    ASSERT_GT(small.peak_rss_kib, 0) << "no peak resident size read";
    ASSERT_TRUE(looks_like_gif(testsupport::read_file(dir.path / "small.gif"), 16, 16));

    const auto square = robustness::bounded_run("tetrapal", {"square.tga", "square.gif"}, dir.path.string(), limit);
    ASSERT_EQ(square.status, 0) << square.out;
    EXPECT_EQ(square.out.find("Conversion error"), std::string::npos) << square.out;
    EXPECT_TRUE(looks_like_gif(testsupport::read_file(dir.path / "square.gif"), 1024, 1024));
    EXPECT_LT(square.peak_rss_kib - small.peak_rss_kib, 2 * 1024)
        << "peak resident size " << square.peak_rss_kib << " KiB against " << small.peak_rss_kib << " KiB";

    const auto wide = robustness::bounded_run("tetrapal", {"wide.tga", "wide.gif"}, dir.path.string(), limit);
    ASSERT_EQ(wide.status, 0) << wide.out;
    EXPECT_EQ(wide.out.find("Conversion error"), std::string::npos) << wide.out;
    EXPECT_TRUE(looks_like_gif(testsupport::read_file(dir.path / "wide.gif"), 4096, 1024));
    EXPECT_EQ(reported(wide.out, "Number of colors in image"), 8000) << wide.out;
    EXPECT_LT(wide.peak_rss_kib - small.peak_rss_kib, 2 * 1024)
        << "peak resident size " << wide.peak_rss_kib << " KiB against " << small.peak_rss_kib << " KiB";
}

// A picture of 20000 x 20000 pixels (1.2 GB of pixel data, held as a sparse file of
// zeros, black) converts in well under 32 MiB: memory grows with the width only.
TEST(TetrapalMemory, GrowsWithTheWidthOnly) {
    if (robustness::sanitized) GTEST_SKIP() << "the sanitizers' own memory would be measured";
    testsupport::temp_dir dir;
    const uint16_t side = 20000;
    std::string header(18, '\0');
    header[2] = 2;
    header[12] = header[14] = static_cast<char>(side & 0xFF);
    header[13] = header[15] = static_cast<char>(side >> 8);
    header[16] = 24;
    header[17] = 0x20;
    testsupport::write_file(dir.path / "huge.tga", header);
    std::filesystem::resize_file(dir.path / "huge.tga", 18 + uint64_t{3} * side * side);

    const auto run = robustness::bounded_run("tetrapal", {"-n64", "huge.tga", "huge.gif"}, dir.path.string(), {});
    ASSERT_EQ(run.status, 0) << run.out;
    EXPECT_EQ(run.out.find("Conversion error"), std::string::npos) << run.out;
    EXPECT_TRUE(looks_like_gif(testsupport::read_file(dir.path / "huge.gif"), side, side));
    ASSERT_GT(run.peak_rss_kib, 0) << "no peak resident size read";
    EXPECT_LT(run.peak_rss_kib, 32 * 1024) << "peak resident size " << run.peak_rss_kib << " KiB";
}

// An image of 16384 colours (about as many as pixels) under each kind of palette: the
// census stops at 8000 entries (the colours it cannot take are not counted), the report
// never counts more tetrahedra than the pool's 4000, and the run ends with its GIF.
TEST(TetrapalMemory, CensusAndPoolStopAtTheirSizes) {
    struct run_case {
        std::vector<std::string> switches;
        long most_colors;  // the census's most entries: 8000, or the number of colour cells; 0 for no census
    };
    const run_case cases[] = {
        {{}, 8000},
        {{"-r0", "-g0", "-b0"}, 8000},
        {{"-r0", "-g0", "-b0", "-m1", "-e8", "-a400"}, 8000},
        {{"-n65", "-m1"}, 8000},
        {{"-r4", "-g4", "-b4", "-m1", "-e8"}, 16 * 16 * 16},
        {{"-f", "-e8"}, 0},
        {{"-n64"}, 0},
    };
    testsupport::temp_dir dir;
    testsupport::write_file(dir.path / "noise.tga", random_tga(128, 128, 7));
    for (const run_case& c : cases) {
        std::vector<std::string> args = c.switches;
        args.push_back("noise.tga");
        args.push_back("noise.gif");
        std::string name;
        for (const std::string& s : c.switches) name += s + " ";
        const auto run = robustness::bounded_run("tetrapal", args, dir.path.string(), {64 * mib, 0});
        ASSERT_EQ(run.status, 0) << name << run.out;
        const long colors = reported(run.out, "Number of colors in image");
        const long tetrahedra = reported(run.out, "Number of Tetrahedrons");
        if (c.most_colors == 8000) {
            // 16384 pixels of random colours in 2^15 or more colour cells: the census fills.
            EXPECT_EQ(colors, 8000) << name << run.out;
        } else if (c.most_colors > 0) {
            EXPECT_GT(colors, 0) << name << run.out;
            EXPECT_LE(colors, c.most_colors) << name << run.out;
        } else {
            EXPECT_EQ(colors, -1) << name << run.out;
        }
        EXPECT_GT(tetrahedra, 0) << name << run.out;
        EXPECT_LE(tetrahedra, 4000) << name << run.out;
        EXPECT_TRUE(looks_like_gif(testsupport::read_file(dir.path / "noise.gif"), 128, 128)) << name;
    }
}
