// Map files of any length and content, then a block through the map that was loaded.
// The first two bytes give the map file's length; the map file follows, then the block.
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "flatchar/char_map.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    const size_t map_length = std::min<size_t>(size - 2, size_t{data[0]} | size_t{data[1]} << 8);
    const uint8_t* map_bytes = data + 2;
    const uint8_t* block = map_bytes + map_length;
    const size_t block_length = size - 2 - map_length;

    flatchar::char_map.fill(0xEE);
    int fd = memfd_create("map", 0);
    if (fd < 0) return 0;
    if (write(fd, map_bytes, map_length) != static_cast<ssize_t>(map_length) || lseek(fd, 0, SEEK_SET) != 0) {
        close(fd);
        return 0;
    }
    const long got = flatchar::read_map(fd);
    close(fd);
    // One request of 257: a longer file shows as 257, never as more, and never past the storage.
    if (got != static_cast<long>(std::min(map_length, flatchar::map_request))) std::abort();
    if (std::memcmp(flatchar::char_map.data(), map_bytes, static_cast<size_t>(got)) != 0) std::abort();
    const uint8_t* map = got == 256 ? flatchar::char_map.data() : flatchar::builtin_map.data();

    std::vector<uint8_t> converted(block, block + block_length);
    flatchar::convert_block(converted.data(), converted.size(), map);
    for (size_t i = 0; i < block_length; ++i)
        if (converted[i] != map[block[i]]) std::abort();
    return 0;
}
