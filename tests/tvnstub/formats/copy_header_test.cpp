// The copy header as tvnpack writes it and reads it back, its checksum string, and the
// CRC-32 that the checksums are.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "formats/copy_header.h"
#include "formats/crc32.h"

namespace {

TEST(Crc32, TheStandardCheckValueInAnyPieces) {
    const std::string text = "123456789";
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    EXPECT_EQ(formats::crc32_update(0, bytes, text.size()), 0xCBF43926u);
    EXPECT_EQ(formats::crc32_update(formats::crc32_update(0, bytes, 4), bytes + 4, 5), 0xCBF43926u);
    EXPECT_EQ(formats::crc32_update(0, bytes, 0), 0u);
}

TEST(CopyChecksums, WrittenAndReadBackAndNothingElseTakenForThem) {
    const std::string text = formats::copy_checksums_text(0x0123ABCDu, 0xFFFFFFFFu);
    EXPECT_EQ(text, "CRC-32 0123ABCD FFFFFFFF");
    uint32_t tool = 0;
    uint32_t sig = 0;
    ASSERT_TRUE(formats::copy_checksums_read(text.data(), text.size(), tool, sig));
    EXPECT_EQ(tool, 0x0123ABCDu);
    EXPECT_EQ(sig, 0xFFFFFFFFu);
    for (const std::string other : {"", "CRC-32 0123ABCD", "CRC-32 0123abcd FFFFFFFF", "CRC-32 0123ABCD FFFFFFFF0",
                                    "CRC-32 0123ABCDXFFFFFFFF", "crc-32 0123ABCD FFFFFFFF", "CRC-32 0123ABCG FFFFFFFF"})
        EXPECT_FALSE(formats::copy_checksums_read(other.data(), other.size(), tool, sig)) << other;
}

TEST(CopyHeaderRead, ReadsWhatIsWrittenAndNotACutOne) {
    formats::copy_header header;
    header.header_paragraph = 0x019C;
    header.data_offset = 0x0433;
    header.copy_flags = 0x8082;
    header.package_offset = 77;
    header.tool_size = 1234;
    header.sig_size = 56;
    const std::vector<std::string> strings = {"one", "", "three", "", "", formats::copy_checksums_text(1, 2)};
    const std::vector<uint8_t> bytes = formats::copy_header_bytes(header, strings);
    ASSERT_EQ(bytes.size(), formats::copy_header_size(strings));

    formats::copy_header_view view;
    ASSERT_TRUE(formats::copy_header_read(bytes.data(), bytes.size(), view));
    EXPECT_EQ(view.length, bytes.size());
    EXPECT_EQ(view.header.header_paragraph, 0x019C);
    EXPECT_EQ(view.header.data_offset, 0x0433);
    EXPECT_EQ(view.header.layout, formats::copy_layout);
    EXPECT_EQ(view.header.copy_flags, 0x8082);
    EXPECT_EQ(view.header.package_offset, 77u);
    EXPECT_EQ(view.header.tool_size, 1234u);
    EXPECT_EQ(view.header.sig_size, 56u);
    ASSERT_EQ(view.strings.size(), 30u);
    EXPECT_EQ(view.strings[0], "one");
    EXPECT_EQ(view.strings[2], "three");
    EXPECT_EQ(view.strings[formats::checksum_string_index], "CRC-32 00000001 00000002");
    EXPECT_EQ(view.strings[29], "");
    for (std::size_t cut = 0; cut < bytes.size(); ++cut)
        EXPECT_FALSE(formats::copy_header_read(bytes.data(), cut, view)) << "cut to " << cut;
}

}  // namespace
