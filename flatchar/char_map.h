// The character map: for each input byte value, the byte written in its place.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace flatchar {

// 256 entries and one spare slot, so that reading a map file with a request of
// 257 bytes cannot run past the storage and a count of 257 shows a file too long.
constexpr std::size_t map_size = 256;
constexpr std::size_t map_request = map_size + 1;

// The map in use; starts out as the built-in map.
extern std::array<uint8_t, map_request> char_map;

// The built-in map: identity below 127, DEL to "^", the PC character set's
// upper half (code page 437) folded to plain ASCII look-alikes.
extern const std::array<uint8_t, map_size> builtin_map;

// Reads a map file from `fd` straight into char_map with one request of 257 bytes and
// returns the count read (-1 on a read error). Only a count of exactly 256 is a valid map.
long read_map(int fd);

// Replaces each of the `count` bytes of `block` by the map's entry for it, in place, in
// the fastest of the forms below that the processor offers. `block` must not overlap
// the map.
void convert_block(uint8_t* block, std::size_t count, const uint8_t* map);

// The forms of the block conversion: eight bytes at a time with plain instructions, 32
// with AVX2, 64 with AVX-512 BW, 64 with AVX-512 VBMI. Each gives the same bytes.
enum class block_path { plain, avx2, avx512bw, vbmi };

// Whether this processor can run `path`.
bool path_available(block_path path);

// convert_block in the form `path`, which must be available.
void convert_block_by(block_path path, uint8_t* block, std::size_t count, const uint8_t* map);

}  // namespace flatchar
