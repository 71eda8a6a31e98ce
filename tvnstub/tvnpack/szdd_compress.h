// Our SZDD compressor: LZSS over the 4096-byte window of the format, with hash chains
// and one step of lazy matching.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace tvnpack {

// The SZDD file for size bytes of data: the 14-byte header (mode 'A', missing_char, the
// length) and the compressed data. Files of 4 GiB or more cannot be described by the
// header: the result is then empty (a valid file is never empty). Throws std::bad_alloc
// when memory runs out.
std::vector<uint8_t> szdd_compress(const uint8_t* data, std::size_t size, uint8_t missing_char);

}  // namespace tvnpack
