// CRC-32 as zip, PNG and gzip compute it (polynomial 0xEDB88320, bits taken low first,
// starting from and ending with all bits inverted): the checksum with which a launcher's
// pieces prove they are whole. crc32("123456789") is 0xCBF43926.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace formats {

constexpr std::array<uint32_t, 256> crc32_table = [] {
    std::array<uint32_t, 256> table{};
    for (uint32_t n = 0; n < 256; ++n) {
        uint32_t c = n;
        for (int k = 0; k < 8; ++k) c = (c & 1u) != 0 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        table[n] = c;
    }
    return table;
}();

// The checksum so far (0 before the first byte) carried on over size more bytes.
inline uint32_t crc32_update(uint32_t crc, const uint8_t* data, std::size_t size) {
    uint32_t c = ~crc;
    for (std::size_t i = 0; i < size; ++i) c = crc32_table[(c ^ data[i]) & 0xFFu] ^ (c >> 8);
    return ~c;
}

}  // namespace formats
