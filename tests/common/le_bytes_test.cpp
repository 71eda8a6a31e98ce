// The little-endian fields: known values at their byte places, and each put read back.
#include "common/le_bytes.h"

#include <gtest/gtest.h>

namespace {

TEST(LeBytes, FieldsLowByteFirst)
{
    const uint8_t bytes[4] = {0x34, 0x12, 0xCD, 0xAB};
    EXPECT_EQ(common::get16(bytes), 0x1234u);
    EXPECT_EQ(common::get16(bytes + 2), 0xABCDu);
    EXPECT_EQ(common::get32(bytes), 0xABCD1234u);

    for (uint32_t v : {0u, 1u, 0x80u, 0xFFFFu, 0x10000u, 0x80000000u, 0xFFFFFFFFu}) {
        uint8_t out[6] = {0xEE, 0, 0, 0, 0, 0xEE};
        common::put32(out + 1, v);
        EXPECT_EQ(common::get32(out + 1), v) << v;
        EXPECT_EQ(out[1], v & 0xFF) << v;
        EXPECT_EQ(out[0], 0xEE) << v;  // nothing written outside the field
        EXPECT_EQ(out[5], 0xEE) << v;
        common::put16(out + 1, static_cast<uint16_t>(v));
        EXPECT_EQ(common::get16(out + 1), static_cast<uint16_t>(v)) << v;
    }
}

}  // namespace
