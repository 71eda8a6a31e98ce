// Switch parsing, number reading and file-name splitting.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tetrapal/run/console.h"
#include "tetrapal/run/file_names.h"
#include "tetrapal/run/settings.h"
#include "tetrapal/tetrapal.h"

namespace {

using namespace tetrapal;

// Checks how command-line text becomes settings and file names. Number reading comes first, since
// the switch cases depend on how it treats missing digits, signs and huge values. The switch tests
// then pass single arguments to apply_switch, which changes the settings object in place and
// returns 0 for a letter it knows. The path cases split a name into four parts and join them
// again.
TEST(ReadNumber, ReadsAtFullValueWithSpaceAndSign)
{
    // Leading white space and one sign are accepted, and reading stops at the first character that
    // is not a digit. A second sign or a space after the sign therefore leaves no digits and gives
    // 0. 4294967297 is 2^32 + 1, which would come back as 1 from a 32-bit result.
    struct Case {
        const char* text;
        int64_t want;
    } cases[] = {
        {"", 0},          {"x", 0},        {"12", 12},          {"+7", 7},
        {"-5", -5},       {" \t\n\v\f\r42", 42}, {"12x3", 12},   {"00", 0},
        {"70000", 70000}, {"4294967297", 4294967297LL},  {"--3", 0}, {"- 3", 0},
    };
    for (const Case& c : cases) EXPECT_EQ(read_number(c.text), c.want) << '"' << c.text << '"';
    // Far beyond every range, saturated rather than wrapped.
    EXPECT_GT(read_number("99999999999999999999999999"), 32000);
    EXPECT_LT(read_number("-99999999999999999999999999"), 0);
}

// Which setting a case reads.
enum class field { dark, lite, error, dist, pixels, colors, in_gamma, out_gamma, red, green, blue };

int16_t value_of(const settings& cfg, field f)
{
    switch (f) {
    case field::dark: return cfg.dark_limit;
    case field::lite: return cfg.lite_limit;
    case field::error: return cfg.min_error;
    case field::dist: return cfg.distribution;
    case field::pixels: return cfg.min_pixels;
    case field::colors: return cfg.max_colors;
    case field::in_gamma: return cfg.input_gamma;
    case field::out_gamma: return cfg.output_gamma;
    case field::red: return cfg.red_shift;
    case field::green: return cfg.green_shift;
    case field::blue: return cfg.blue_shift;
    }
    // Reached only for a value outside the enumerators; no case wants -1, so it cannot pass as a
    // match.
    return -1;
}

TEST(ApplySwitch, NumbersAreRangeChecked)
{
    // A number out of range mostly gives the default, but the output gamma is clamped: -o40 gives
    // 30 while -i40 gives 10. A bare -n gives 255, unlike the 256 of a rejected number. -m65537
    // must be checked before narrowing, because its low 16 bits are 1, a valid count.
    struct Case {
        const char* arg;
        field f;
        int16_t want;
    } cases[] = {
        {"-n", field::colors, 255},      {"-n300", field::colors, 256},
        {"-n32", field::colors, 256},    {"-nx", field::colors, 256},
        {"-n64", field::colors, 64},     {"-N128", field::colors, 128},
        {"-n256", field::colors, 256},   {"-n63", field::colors, 256},
        {"-o5", field::out_gamma, 10},   {"-o40", field::out_gamma, 30},
        {"-o", field::out_gamma, 20},    {"-o15", field::out_gamma, 15},
        {"-ox", field::out_gamma, 10},   {"-o-4", field::out_gamma, 10},
        {"-i5", field::in_gamma, 10},    {"-i40", field::in_gamma, 10},
        {"-i25", field::in_gamma, 25},   {"-i", field::in_gamma, 10},
        {"-cd70", field::dark, 0},       {"-cd64", field::dark, 64},
        {"-CD12", field::dark, 12},      {"-cD30", field::dark, 30},
        {"-cd", field::dark, 0},         {"-cl100", field::lite, 255},
        {"-cl191", field::lite, 191},    {"-cx200", field::lite, 200},
        {"-c200", field::lite, 255},     {"-c", field::lite, 255},
        {"-cl256", field::lite, 255},    {"-e7", field::error, 20},
        {"-e8", field::error, 8},        {"-e50", field::error, 50},
        {"-e51", field::error, 20},      {"-a49", field::dist, 100},
        {"-a400", field::dist, 400},     {"-a 250", field::dist, 250},
        {"-m70000", field::pixels, 200}, {"-m4294967297", field::pixels, 200},
        {"-m65537", field::pixels, 200}, {"-m1", field::pixels, 1},
        {"-m32000", field::pixels, 32000}, {"-m0", field::pixels, 200},
        {"-m+12", field::pixels, 12},    {"-r0", field::red, 0},
        {"-r5", field::red, 3},          {"-g4", field::green, 4},
        {"-g-1", field::green, 2},       {"-b1", field::blue, 1},
        {"-b9", field::blue, 3},
    };
    for (const Case& c : cases) {
        // Every setting first holds a value no switch gives, so that a switch
        // that leaves its setting alone cannot pass for one that sets a default.
        settings cfg;
        cfg.dark_limit = cfg.lite_limit = cfg.min_error = cfg.distribution = cfg.min_pixels = cfg.max_colors = -7;
        cfg.input_gamma = cfg.output_gamma = cfg.red_shift = cfg.green_shift = cfg.blue_shift = -7;
        EXPECT_EQ(apply_switch(cfg, console{}, c.arg), 0) << c.arg;
        EXPECT_EQ(value_of(cfg, c.f), c.want) << c.arg;
    }
}

TEST(ApplySwitch, OutOfRangeReplacesAnEarlierValue)
{
    settings cfg;
    apply_switch(cfg, console{}, "-n100");
    // 32 is below the least accepted count of 64, so the result is 256 and the earlier 100 does
    // not survive.
    apply_switch(cfg, console{}, "-n32");
    EXPECT_EQ(cfg.max_colors, 256);
    apply_switch(cfg, console{}, "-cl200");
    apply_switch(cfg, console{}, "-c");
    EXPECT_EQ(cfg.lite_limit, 255);
}

TEST(ApplySwitch, Weights)
{
    // Each of the first three characters becomes a weight held to 1 to 8, so -w0a1 gives 1, 8, 1.
    // A sum of 10 stands, as in 442, while 443 adds up to 11 and gives 2, 3, 1. Fewer than three
    // characters change nothing, and a fourth is ignored.
    struct Case {
        std::string arg;
        int16_t r, g, b;
    } cases[] = {
        {"-w442", 4, 4, 2},  {"-w443", 2, 3, 1},  {"-w999", 2, 3, 1},
        {"-w0a1", 1, 8, 1},  {"-w44", 7, 7, 7},   {"-w", 7, 7, 7},
        {"-w1111", 1, 1, 1}, {"-W118", 1, 1, 8},  {"-w000", 1, 1, 1},
        {std::string("-w\xC8") + "11", 1, 1, 1},  // a byte above 127 counts below 1
    };
    for (const Case& c : cases) {
        settings cfg;
        cfg.red_weight = cfg.green_weight = cfg.blue_weight = 7;  // marks "changed nothing"
        // Even a switch too short to set the weights counts as known and returns 0.
        EXPECT_EQ(apply_switch(cfg, console{}, c.arg.c_str()), 0) << c.arg;
        EXPECT_EQ(cfg.red_weight, c.r) << c.arg;
        EXPECT_EQ(cfg.green_weight, c.g) << c.arg;
        EXPECT_EQ(cfg.blue_weight, c.b) << c.arg;
    }
}

TEST(ApplySwitch, FlagsAndUnknownLetters)
{
    settings cfg;
    EXPECT_EQ(apply_switch(cfg, console{}, "-d"), 0);
    EXPECT_FALSE(cfg.fast_select);
    // The letter matches in either case, and text after a flag is ignored.
    EXPECT_EQ(apply_switch(cfg, console{}, "-Fanything"), 0);
    EXPECT_TRUE(cfg.fixed_palette);
    for (const char* bad : {"-x", "-5", "-", "-?", "-z12", "-h"}) {
        EXPECT_NE(apply_switch(cfg, console{}, bad), 0) << bad;
    }
}

TEST(SplitPath, FourParts)
{
    // The extension starts at the last dot of the name itself, so the dot in a.b/pic stays in the
    // folder. Both kinds of slash end a folder, and a drive must be a letter, which leaves 1:x
    // whole as the base.
    struct Case {
        const char* path;
        const char *drive, *dir, *base, *ext;
    } cases[] = {
        {"pic", "", "", "pic", ""},
        {"pic.tga", "", "", "pic", ".tga"},
        {"pic.", "", "", "pic", "."},
        {"c:\\img\\pic.tga", "c:", "\\img\\", "pic", ".tga"},
        {"dir/sub/pic.x.tga", "", "dir/sub/", "pic.x", ".tga"},
        {"a.b/pic", "", "a.b/", "pic", ""},
        {"D:pic.tga", "D:", "", "pic", ".tga"},
        {"mixed/dir\\pic.TGA", "", "mixed/dir\\", "pic", ".TGA"},
        {"/abs/pic.tga", "", "/abs/", "pic", ".tga"},
        {"-n128", "", "", "-n128", ""},
        {"1:x", "", "", "1:x", ""},
    };
    for (const Case& c : cases) {
        const path_parts p = split_path(c.path);
        EXPECT_EQ(p.drive, c.drive) << c.path;
        EXPECT_EQ(p.dir, c.dir) << c.path;
        EXPECT_EQ(p.base, c.base) << c.path;
        EXPECT_EQ(p.ext, c.ext) << c.path;
        // The parts keep their colon, separators and dot, so joining them restores the exact
        // input, even the lone dot of "pic.".
        EXPECT_EQ(join_path(p), c.path);
    }
}

}  // namespace
