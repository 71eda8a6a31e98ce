// The UTF-8 check gives the same verdict wherever the blocks of the input end.
#include <gtest/gtest.h>

#include <string>

#include "flatchar/utf8_check.h"

namespace {

bool looks_like_utf8(const std::string& bytes, size_t cut) {
    flatchar::utf8_check check;
    const auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
    flatchar::utf8_feed(check, data, cut);
    flatchar::utf8_feed(check, data + cut, bytes.size() - cut);
    return flatchar::looks_like_utf8(check);
}

// The verdict on the whole input, whichever two blocks it arrives in: every cut, also
// inside a sequence and inside the eight-byte runs of ASCII.
TEST(Utf8Check, SameVerdictWhereverTheBlocksEnd) {
    struct Case {
        std::string bytes;
        bool utf8;
    } cases[] = {
        {"plain ASCII text, more than eight bytes", false},
        {"caf\xc3\xa9 na\xc3\xafve", true},
        {"\xe2\x82\xac 10, \xf0\x9f\x98\x80 and \xf4\x8f\xbf\xbf", true},
        {"\xef\xbb\xbf" "BOM", true},
        {"caf\x82 code page 437", false},
        {"cut \xe2\x82", false},
        {"overlong \xe0\x80\xaf", false},
        {"overlong \xc1\xbf", false},
        {"surrogate \xed\xbf\xbf", false},
        {"past the last \xf4\x90\x80\x80", false},
        {"lead without its continuation \xc3 x", false},
        {"0xff \xff", false},
    };
    const std::string run(100, 'a');  // longer than the 64-byte steps
    const Case long_cases[] = {{run + "\xc3\xa9" + run, true}, {run + run + "\xc3", false}, {run + "\x82" + run, false}};
    for (const auto& c : long_cases)
        for (size_t cut = 0; cut <= c.bytes.size(); ++cut)
            EXPECT_EQ(looks_like_utf8(c.bytes, cut), c.utf8) << c.bytes.size() << " bytes cut at " << cut;
    for (const auto& c : cases)
        for (size_t cut = 0; cut <= c.bytes.size(); ++cut)
            EXPECT_EQ(looks_like_utf8(c.bytes, cut), c.utf8) << c.bytes << " cut at " << cut;
}

}  // namespace
