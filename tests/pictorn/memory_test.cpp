// pictorn's memory on the largest screens and images: it holds one row of the bitmap,
// never the image, so a 65535 x 65535 screen (and image) runs in the memory of a small
// one. The program runs as a child under an address-space limit (in builds without the
// sanitizers) and a file-size limit, and its peak resident size is compared with that
// of a 4 x 2 image.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "pictorn/gif_fixture.h"
#include "support/bounded_run.h"
#include "support/run_program.h"

namespace {

constexpr uint64_t mib = 1024 * 1024;

std::string huge_screen_gif(int width, int height, int bits, const std::vector<int>& pixels) {
    fixture::gif_file gif;
    gif.screen_width = 65535;
    gif.screen_height = 65535;
    gif.flags = 0x80 | (bits - 1);
    gif.global_table = fixture::color_table(bits);
    gif.width = width;
    gif.height = height;
    gif.image_data = fixture::literal_image_data(bits < 2 ? 2 : bits, pixels);
    return fixture::build(gif);
}

}  // namespace

TEST(PictornMemory, HugeScreensAndImagesTakeOneRow) {
    struct memory_case {
        const char* name;
        int width, height, bits;
        uint32_t bitmap_bytes;  // the whole bitmap file, as its header gives it
        int status;             // 0: every row decoded; 2: the eight pixels end the data early;
                                // 1: the file does not fit the file-size limit and the writes fail
        unsigned rows_done;     // rows the eight pixels complete
    };
    const memory_case cases[] = {
        {"4 x 2 image on a 65535 x 65535 screen", 4, 2, 1, 26 + 6 + 2 * 4, 0, 2},
        {"65535 x 2 image at 8 bits", 65535, 2, 8, 26 + 768 + 2 * 65536, 2, 0},
        {"2 x 65535 image at 8 bits", 2, 65535, 8, 26 + 768 + 65535 * 4, 2, 4},
        // Its pixel area of 4 GiB runs into the file-size limit: the writes fail, which
        // the run reports, no bitmap is left, and its memory stays that of one row.
        {"65535 x 65535 image at 8 bits", 65535, 65535, 8, 26 + 768 + 65535u * 65536u, 1, 0},
    };
    testsupport::temp_dir dir;
    testsupport::write_file(dir.path / "small.gif", fixture::simple_gif(4, 2, 1, {0, 1, 1, 0, 1, 0, 0, 1}));
    const robustness::limits limit{64 * mib, 4 * mib};
    const auto small = robustness::bounded_run("pictorn", {"small.gif", "small.bmp"}, dir.path.string(), limit);
    ASSERT_EQ(small.status, 0) << small.out;
    ASSERT_GT(small.peak_rss_kib, 0) << "no peak resident size read";

    for (const memory_case& c : cases) {
        testsupport::write_file(dir.path / "in.gif", huge_screen_gif(c.width, c.height, c.bits, {1, 0, 1, 1, 0, 1, 0, 0}));
        std::filesystem::remove(dir.path / "out.bmp");
        const auto run = robustness::bounded_run("pictorn", {"in.gif", "out.bmp"}, dir.path.string(), limit);
        EXPECT_EQ(run.status, c.status) << c.name << "\n" << run.out;
        const std::string early =
            "Image data end after " + std::to_string(c.rows_done) + " of " + std::to_string(c.height) + " rows\n";
        EXPECT_EQ(run.out.find(early) != std::string::npos, c.status == 2) << c.name << "\n" << run.out;
        EXPECT_NE(run.out.find("Dimensions: 65535 X 65535 \n"), std::string::npos) << c.name << "\n" << run.out;
        EXPECT_LT(run.peak_rss_kib - small.peak_rss_kib, 4 * 1024)
            << c.name << ": peak resident size " << run.peak_rss_kib << " KiB against " << small.peak_rss_kib << " KiB";
        if (c.status == 1) {
            EXPECT_NE(run.out.find("Error writing out.bmp\n"), std::string::npos) << c.name << "\n" << run.out;
            EXPECT_FALSE(std::filesystem::exists(dir.path / "out.bmp")) << c.name;
            continue;
        }
        const std::string bmp = testsupport::read_file(dir.path / "out.bmp");
        ASSERT_GE(bmp.size(), 26u) << c.name;
        EXPECT_EQ(fixture::le32(bmp, 2), c.bitmap_bytes) << c.name;
        EXPECT_EQ(bmp.size(), c.bitmap_bytes) << c.name;
        EXPECT_EQ(fixture::le16(bmp, 18), c.width) << c.name;
        EXPECT_EQ(fixture::le16(bmp, 20), c.height) << c.name;
    }
    // The failed run leaves no temporary file behind.
    std::vector<std::string> left;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path)) left.push_back(entry.path().filename().string());
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"in.gif", "small.bmp", "small.gif"}));
}
