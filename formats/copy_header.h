// The launcher's copy header: what tvnpack writes at the start of the resource "VER" and
// the installer reads through the resource "Z1" (the header's first 16 bytes) to find the
// two pieces of the tool. All fields little-endian.
//
//   0    16 bits  header_paragraph  the header's file position / 16
//   2    16 bits  data_offset       first piece's position - (header position + 8)
//   4    16 bits  layout            1 in the launchers tvnpack writes; the installer does not look at it
//   6    16 bits  copy_flags        bit 15: a copy of the tool is carried; the other bits are not looked at
//   8    ...      30 zero-terminated strings; the installer skips them by counting 30 zero bytes
//   S    32 bits  package_offset    the package's position - header position; the installer does not look at it
//   S+4  32 bits  tool_size         size of the first piece: the tool's program file
//   S+8  32 bits  sig_size          size of the second piece: its companion ".SIG" file
//
// The pieces follow at header_paragraph * 16 + 8 + data_offset, one after the other;
// each is an SZDD file or the file itself. tvnpack's strings: 1 "tvnpack copy header 1",
// 2 the tool's file name, 3 the companion's, 4 "SZDD" or "stored", 5 the package's file
// name, 6 the checksums of the two files as installed, "CRC-32 XXXXXXXX XXXXXXXX" (the
// tool's, then the companion's, CRC-32 in 8 hex digits), the rest empty. A launcher
// without that string in its sixth place (made before it existed) installs unchecked.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace formats {

// The resources of a launcher, both of type RT_RCDATA: the package, which begins with
// the copy header, and the copy header's first 16 bytes.
inline constexpr char package_resource_name[] = "VER";
inline constexpr char copy_resource_name[] = "Z1";
constexpr uint32_t copy_resource_size = 16;

constexpr uint16_t copy_layout = 1;
constexpr uint16_t copy_carried_flag = 0x8000;
constexpr int header_string_count = 30;
constexpr std::size_t copy_fixed_size = 8;   // the four words before the strings
constexpr std::size_t copy_tail_size = 12;   // the three 32-bit values after them

// The header's fields (the strings are not kept).
struct copy_header {
    uint16_t header_paragraph = 0;
    uint16_t data_offset = 0;
    uint16_t layout = 0;
    uint16_t copy_flags = 0;
    uint32_t package_offset = 0;
    uint32_t tool_size = 0;
    uint32_t sig_size = 0;
};

// The sixth string: the checksums of the expanded pieces.
constexpr int checksum_string_index = 5;
inline constexpr char checksum_marker[] = "CRC-32 ";
constexpr std::size_t checksum_string_length = sizeof checksum_marker - 1 + 8 + 1 + 8;

// The checksum string for these checksums.
std::string copy_checksums_text(uint32_t tool_crc, uint32_t sig_crc);

// Reads a checksum string (length bytes, without its zero); false when it is not one.
// Inline: the launcher reads it and links nothing else of the copy header's writing.
inline bool copy_checksums_read(const char* text, std::size_t length, uint32_t& tool_crc, uint32_t& sig_crc) {
    const std::size_t marker = sizeof checksum_marker - 1;
    if (length != checksum_string_length) return false;
    for (std::size_t i = 0; i < marker; ++i)
        if (text[i] != checksum_marker[i]) return false;
    const auto read_hex8 = [](const char* digits, uint32_t& value) {
        value = 0;
        for (int i = 0; i < 8; ++i) {
            const char c = digits[i];
            uint32_t digit = 0;
            if (c >= '0' && c <= '9') digit = static_cast<uint32_t>(c - '0');
            else if (c >= 'A' && c <= 'F') digit = static_cast<uint32_t>(c - 'A' + 10);
            else return false;
            value = value << 4 | digit;
        }
        return true;
    };
    return read_hex8(text + marker, tool_crc) && text[marker + 8] == ' ' && read_hex8(text + marker + 9, sig_crc);
}

// A copy header read from bytes: its fields and its 30 strings, and its length up to the
// end of sig_size. False when the bytes end first.
struct copy_header_view {
    copy_header header;
    std::vector<std::string> strings;
    std::size_t length = 0;
};
bool copy_header_read(const uint8_t* bytes, std::size_t size, copy_header_view& view);

// The header's size in bytes for these strings (at most 30 are written).
std::size_t copy_header_size(const std::vector<std::string>& strings);

// The header's bytes, each field in its place; the layout word is written as
// copy_layout, the strings after the first 30 are dropped and missing ones are
// written empty.
std::vector<uint8_t> copy_header_bytes(const copy_header& header, const std::vector<std::string>& strings);

}  // namespace formats
