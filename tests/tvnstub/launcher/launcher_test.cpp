// The launcher's reading of the tool's "Comments" text as a version number.
#include <gtest/gtest.h>

#include "tvnstub/launcher.h"

namespace {

TEST(CommentsVersion, ReadsTheDecimalNumberAndKeepsItsLow12Bits) {
    const struct {
        const char* text;
        uint16_t version;
    } cases[] = {
        {"127", 127},
        {"126", 126},
        {"0", 0},
        {"", 0},
        {"abc", 0},          // no digits
        {"v127", 0},         // a letter before the digits ends the number at once
        {"  \t 127", 127},   // blanks and tabs first
        {"\n127", 0},        // a line end is not a blank
        {"+127", 127},
        {"-127", 3969},      // -127 is 0xFF81 in 16 bits, 0xF81 of that
        {"-3969", 127},      // 0xF07F: its low 12 bits are 127
        {"+-127", 0},        // one sign only
        {"127.5", 127},      // digits up to the first other character
        {"128 beta", 128},
        {"4223", 127},       // 0x107F
        {"4095", 4095},
        {"4096", 0},
        {"65663", 127},      // 0x1007F: the low 16 bits first
        {"99999999999999999999", 4095},  // far past 32 bits: its low 16 bits are 0xFFFF
        {"00000000000000000000000000000000000000000127", 127},
    };
    for (const auto& c : cases) EXPECT_EQ(tvnstub::comments_version(c.text), c.version) << '"' << c.text << '"';
}

}  // namespace
