// The leading options the converters share: which words are options, where the names
// start, and a program's own option that takes a value or finds it wrong.
#include "common/command_words.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// One command line and what reading it should give. Where `read` is false the fields after it are
// not compared, so their values in such a row are placeholders.
struct words_case {
    std::vector<std::string> args;  // after the program's name
    bool read;
    bool quiet;
    bool in_place;
    std::vector<std::string> names;
    const char* own_value;  // what --own took, or null
};

TEST(LeadingOptions, OptionsBeforeTheNamesOnly)
{
    const words_case cases[] = {
        {{"a", "b"}, true, false, false, {"a", "b"}, nullptr},
        {{"-q", "--in-place", "a"}, true, true, true, {"a"}, nullptr},
        {{"--quiet", "a", "-q"}, true, true, false, {"a", "-q"}, nullptr},  // options end at the first name
        {{"--", "-q", "--in-place"}, true, false, false, {"-q", "--in-place"}, nullptr},
        {{"-", "b"}, true, false, false, {"-", "b"}, nullptr},
        {{"--own", "v", "-q", "a"}, true, true, false, {"a"}, "v"},
        {{"--own"}, false, false, false, {}, nullptr},  // its value missing
        {{"-x", "a"}, true, false, false, {"-x", "a"}, nullptr},
        {{}, true, false, false, {}, nullptr},
    };
    for (const words_case& c : cases) {
        // `argv` and `own_value` point into these copies, so `storage` must not grow or go away
        // before the checks below are done.
        std::vector<std::string> storage = c.args;
        // No null pointer closes this array, unlike the one main receives, so the reader has to
        // stop at `argc`.
        std::vector<char*> argv{const_cast<char*>("prog")};
        for (std::string& a : storage) argv.push_back(a.data());
        const int argc = static_cast<int>(argv.size());
        common::leading_options o;
        const char* own_value = nullptr;
        // `a` comes by reference so that taking a value can step over it: for "--own v -q a" the
        // call at 1 moves it to 2, and "-q" at 3 is still read as an option. With "--own" alone,
        // `argc` is 2 and 1 + 1 reaches it, hence `wrong`.
        const bool read = common::read_leading_options(argc, argv.data(), o, [&](int& a) {
            if (std::strcmp(argv[static_cast<std::size_t>(a)], "--own") != 0) return common::own_option::not_one;
            if (a + 1 >= argc) return common::own_option::wrong;
            own_value = argv[static_cast<std::size_t>(++a)];
            return common::own_option::taken;
        });
        const std::string label = ::testing::PrintToString(c.args);
        EXPECT_EQ(read, c.read) << label;
        if (!c.read) continue;
        EXPECT_EQ(o.quiet, c.quiet) << label;
        EXPECT_EQ(o.in_place, c.in_place) << label;
        EXPECT_EQ(std::vector<std::string>(o.names.begin(), o.names.end()), c.names) << label;
        // A null pointer cannot be made into a string, so "-" stands for no value on both sides; a
        // row whose own value is "-" would therefore look the same as none taken.
        EXPECT_EQ(own_value == nullptr ? std::string("-") : std::string(own_value),
                  c.own_value == nullptr ? std::string("-") : std::string(c.own_value)) << label;
    }
}

TEST(LeadingOptions, OnlyALoneDashIsAStandardStream)
{
    EXPECT_TRUE(common::is_standard_stream("-"));
    for (const char* name : {"--", "-q", "", "a-", "./-"}) EXPECT_FALSE(common::is_standard_stream(name)) << name;
}

}  // namespace
