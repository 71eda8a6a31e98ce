// Golden runs of tetrapal: the GIF bytes and the console output of the built
// program, for the sample picture and a generated one under several switch sets,
// held as digests of the files a known-good build wrote. Any change to a
// rounding, the serpentine order, the palette or the encoder shows here as a
// changed digest; a deliberate change of the output renews the table.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "support/run_program.h"
#include "tga_fixture.h"

namespace {

// 64-bit FNV-1a over the bytes, as 16 hexadecimal digits.
std::string digest(const std::string& bytes)
{
    uint64_t h = 14695981039346656037u;
    for (const char c : bytes) {
        h ^= static_cast<unsigned char>(c);
        h *= 1099511628211u;
    }
    char buf[17];
    std::snprintf(buf, sizeof buf, "%016llx", static_cast<unsigned long long>(h));
    return buf;
}

struct golden {
    const char* picture;  // "sample" or "generated"
    std::vector<std::string> switches;
    const char* gif;      // digest of out.gif
    const char* console;  // digest of standard output
};

// The generated picture: gradients with noise, 613 pixels wide (35 rows per
// block of the reader), stored bottom row first so the last block is short.
std::string generated_tga()
{
    return tetrafix::tga_bytes(tetrafix::test_image(613, 419, 1994), false);
}

TEST(TetrapalGolden, OutputAndConsoleDigests)
{
    const std::string sample = testsupport::read_file(TETRAPAL_SAMPLES_DIR "/plasma.tga");
    ASSERT_EQ(sample.size(), 18u + 384u * 256u * 3u);
    const std::string generated = generated_tga();

    const golden table[] = {
        {"sample", {}, "e82b4ef6ed3aabc7", "1f3777c31718bbd6"},
        {"sample", {"-f"}, "6a63b4027d372561", "8a2b9980d23ec600"},
        {"sample", {"-n64"}, "7c94fb8ce2971c54", "ffe9d68749502282"},
        {"sample", {"-d"}, "f4b6e2110b3305ec", "1f3777c31718bbd6"},
        {"sample", {"-n64", "-d"}, "613bceebc32f5bb7", "ffe9d68749502282"},
        {"sample", {"-f", "-d", "-w118"}, "4b67b742a2ad1be3", "c584ba80f37f5e42"},
        {"sample", {"-n100", "-e8", "-a400", "-m50"}, "e2da318c0aa3728a", "66c60b132f4ca210"},
        {"sample", {"-i20", "-o10", "-cd40", "-cl200"}, "852c817a5e055654", "39cbd5ba9983bab6"},
        {"sample", {"-r1", "-g0", "-b4", "-w811"}, "4faac5c8c2d077b4", "1f3afbc3171bd1f9"},
        {"generated", {}, "8066a4cee38c00a6", "11406adbcf01e0ae"},
        {"generated", {"-f"}, "be9c6cfacab66b3f", "26041057e1b1cd17"},
        {"generated", {"-n64"}, "db637f96385a9171", "113d2ac1dc4a36df"},
        {"generated", {"-d"}, "b70eabac5f314140", "11406adbcf01e0ae"},
        {"generated", {"-n200", "-e50", "-a50", "-m1"}, "2498ade1aa9b4be3", "64057b9f6fda3319"},
        {"generated", {"-r4", "-g4", "-b4", "-o30"}, "3f223c018962bbaf", "b31757f4dbd22e7d"},
    };
    for (const golden& g : table) {
        std::string name = g.picture;
        for (const std::string& s : g.switches) name += " " + s;
        std::vector<std::string> args = g.switches;
        args.push_back("pic.tga");
        args.push_back("out");
        const std::string& tga = std::string(g.picture) == "sample" ? sample : generated;
        const testsupport::run_result r = testsupport::run_program("tetrapal", {.args = args, .files = {{"pic.tga", tga}}});
        EXPECT_EQ(r.status, 0) << name;
        ASSERT_EQ(r.files.count("out.gif"), 1u) << name;
        EXPECT_EQ(digest(r.files.at("out.gif")), g.gif) << name;
        EXPECT_EQ(digest(r.out), g.console) << name;
    }
}

}  // namespace
