// Writing the launcher's copy header (its layout: tvnstub/winapi/copy_header.h).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tvnstub/winapi/copy_header.h"

namespace tvnpack {

// The header's size in bytes for these strings (at most 30 are written).
std::size_t copy_header_size(const std::vector<std::string>& strings);

// The header's bytes, each field in its place; the layout word is written as
// winapi::copy_layout, the strings after the first 30 are dropped and missing ones are
// written empty.
std::vector<uint8_t> copy_header_bytes(const winapi::copy_header& header, const std::vector<std::string>& strings);

}  // namespace tvnpack
