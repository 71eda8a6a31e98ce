// Little-endian 16- and 32-bit fields, read from bytes and appended to a byte vector: the
// form of every field of the resource directory, the version blocks and the copy header.
#pragma once

#include <cstdint>
#include <vector>

#include "common/le_bytes.h"

namespace formats {

using common::get16;
using common::get32;

inline void put16(std::vector<uint8_t>& out, uint32_t v) {
    out.push_back(static_cast<uint8_t>(v & 0xFF));
    out.push_back(static_cast<uint8_t>(v >> 8 & 0xFF));
}

inline void put32(std::vector<uint8_t>& out, uint32_t v) {
    put16(out, v & 0xFFFF);
    put16(out, v >> 16);
}

}  // namespace formats
