// The launcher's copy header: what the installer reads through the resource "Z1" to find
// the two pieces of the tool.
//
//   0   16 bits  header_paragraph  file position of the header / 16
//   2   16 bits  data_offset       first piece's position - (header position + 8)
//   4   16 bits  layout            1 (not read by the installer)
//   6   16 bits  copy_flags        bit 15: a copy of the tool is carried
//   8   ...      30 zero-terminated strings (see copy_header_strings)
//   S   32 bits  package_offset    the package's position - header position (not read by the installer)
//   S+4 32 bits  tool_size         first piece: the tool's program file
//   S+8 32 bits  sig_size          second piece: its companion ".SIG" file
// then the two pieces, then the package. All fields little-endian.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tvnpack {

constexpr uint16_t copy_layout = 1;
constexpr uint16_t copy_flag_carried = 0x8000;
constexpr std::size_t copy_string_count = 30;
constexpr std::size_t copy_fixed_words = 8;   // the four words before the strings
constexpr std::size_t copy_tail_size = 12;    // the three 32-bit values after them

struct copy_header {
    uint16_t header_paragraph = 0;
    uint16_t data_offset = 0;
    uint16_t copy_flags = 0;
    std::vector<std::string> strings;  // at most 30; the rest are written empty
    uint32_t package_offset = 0;
    uint32_t tool_size = 0;
    uint32_t sig_size = 0;
};

// The header's size in bytes for these strings.
std::size_t copy_header_size(const std::vector<std::string>& strings);

// The header's bytes, each field in its place.
std::vector<uint8_t> copy_header_bytes(const copy_header& header);

}  // namespace tvnpack
