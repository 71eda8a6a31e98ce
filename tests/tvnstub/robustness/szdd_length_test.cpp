// The SZDD expander on a length field that lies: LZCopy never relies on the header's
// length of the expanded file, so whatever it claims (nothing, one byte less or more,
// 2 GiB, 4 GiB) the output is the data decoded to its end and the count is what was
// written; tvnpack expand holds the data to the claim. Neither takes memory for it. The data are built here: literals, then matches that
// copy from the window.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "support/run_program.h"
#include "support/bounded_run.h"
#include "tvnstub/winapi/lzexpand.h"

namespace {

std::string szdd_header(uint32_t length) {
    std::string h = "SZDD\x88\xF0\x27\x33";
    h += 'A';
    h += '_';
    for (int i = 0; i < 4; ++i) h += static_cast<char>(length >> (8 * i) & 0xFF);
    return h;
}

// "abcdefgh" as eight literals, then `matches` groups of eight matches of 18 bytes, each
// copying the 18 bytes just written (window position 4080 onward, where the first byte
// went). Expands to 8 + 144 x matches bytes of the repeated text.
std::string szdd_data(int groups, std::string& expanded) {
    std::string data = "\xFF" "abcdefgh";
    expanded = "abcdefgh";
    std::string window(4096, ' ');
    uint32_t position = 4080;
    for (char c : expanded) window[position++ & 4095] = c;
    for (int g = 0; g < groups; ++g) {
        data += '\0';
        for (int m = 0; m < 8; ++m) {
            const uint32_t from = (position - 18) & 4095;
            data += static_cast<char>(from & 0xFF);
            data += static_cast<char>((from >> 4 & 0xF0) | 0x0F);
            for (uint32_t k = 0; k < 18; ++k) {
                const char c = window[(from + k) & 4095];
                window[position++ & 4095] = c;
                expanded += c;
            }
        }
    }
    return data;
}

int open_file(const std::string& path, int flags) { return open(path.c_str(), flags, 0600); }

}  // namespace

TEST(SzddLength, OutputIsTheDataWhateverTheHeaderClaims) {
    std::string expanded;
    const std::string data = szdd_data(3, expanded);
    const uint32_t actual = static_cast<uint32_t>(expanded.size());
    const uint32_t claims[] = {0, 1, actual - 1, actual + 1, 0x7FFFFFFFu, 0x80000000u, 0xFFFFFFFFu};
    testsupport::temp_dir dir;
    for (const uint32_t claim : claims) {
        const std::string in_path = (dir.path / "in._").string();
        const std::string out_path = (dir.path / "out").string();
        testsupport::write_file(in_path, szdd_header(claim) + data);
        const int in = open_file(in_path, O_RDONLY);
        const int out = open_file(out_path, O_WRONLY | O_CREAT | O_TRUNC);
        ASSERT_GT(in, 0);
        ASSERT_GT(out, 0);
        const winapi::LONG result = winapi::LZCopy(static_cast<winapi::HFILE>(in), static_cast<winapi::HFILE>(out));
        close(in);
        close(out);
        EXPECT_EQ(result, static_cast<winapi::LONG>(actual)) << "claimed " << claim;
        EXPECT_EQ(testsupport::read_file(out_path), expanded) << "claimed " << claim;
    }
}

// A 64-byte file whose header claims 4 GiB, a file that expands to 8 MiB whose header
// claims 16 bytes, and the same file with its true length, through tvnpack expand in
// 64 MiB of address space (in builds without the sanitizers), writing at most 9 MiB: the
// claims take no memory; tvnpack refuses a file whose data do not expand to the length
// its header states and leaves no output, and expands the true one whole.
TEST(SzddLength, ClaimsTakeNoMemory) {
    struct length_case {
        const char* name;
        int groups;
        uint32_t claim;  // 0: the true length
        int status;
    };
    const length_case cases[] = {
        {"small file claiming 4 GiB", 6, 0xFFFFFFFFu, 2},
        {"8 MiB claiming 16 bytes", 8 * 1024 * 1024 / 144, 16, 2},
        {"8 MiB claiming its length", 8 * 1024 * 1024 / 144, 0, 0},
    };
    testsupport::temp_dir dir;
    for (const length_case& c : cases) {
        std::string expanded;
        const std::string data = szdd_data(c.groups, expanded);
        const uint32_t claim = c.claim != 0 ? c.claim : static_cast<uint32_t>(expanded.size());
        testsupport::write_file(dir.path / "in._", szdd_header(claim) + data);
        std::filesystem::remove(dir.path / "out");
        const auto run = robustness::bounded_run("tvnpack", {"expand", "in._", "out"}, dir.path.string(),
                                                 {64u << 20, 9u << 20});
        EXPECT_EQ(run.status, c.status) << c.name << run.out;
        if (c.status == 0) {
            EXPECT_TRUE(testsupport::read_file(dir.path / "out") == expanded) << c.name;
        } else {
            EXPECT_FALSE(std::filesystem::exists(dir.path / "out")) << c.name;
        }
    }
}
