// The resource directory of a program file, read from memory (resource_read_file) and
// from a file on disk (file_resources, as FindResource reads the program's own file):
// both must give the same answer and the same entries, every entry must lie within the
// bytes before the directory with a type and a name of 1 to 255 characters, and the
// directory read back must be written again byte for byte by resource_write_directory.
//
// The first input byte: bit 0 set puts the right check value into the footer (when the
// footer's fields describe a directory inside the file), so that the entries are read
// rather than stopped at the check.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "formats/resource_directory.h"
#include "tvnstub/winapi/posix/file_resources.h"

using namespace formats;
using namespace winapi;

namespace {

uint32_t get32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}

// FNV-1a, 32 bits.
uint32_t fnv(uint32_t hash, const uint8_t* p, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) hash = (hash ^ p[i]) * 16777619u;
    return hash;
}

void fix_check(std::vector<uint8_t>& file) {
    if (file.size() < resource_footer_size) return;
    uint8_t* footer = file.data() + file.size() - resource_footer_size;
    const uint64_t offset = get32(footer);
    const uint64_t size = get32(footer + 4);
    if (offset + size > file.size() - resource_footer_size) return;
    const uint32_t check = fnv(fnv(2166136261u, file.data() + offset, size), footer, 12);
    for (int i = 0; i < 4; ++i) footer[12 + i] = static_cast<uint8_t>(check >> 8 * i);
}

bool same(const std::vector<resource_entry>& a, const std::vector<resource_entry>& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (a[i].type != b[i].type || a[i].name != b[i].name || a[i].offset != b[i].offset || a[i].size != b[i].size)
            return false;
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    std::vector<uint8_t> file(data + 1, data + size);
    if ((data[0] & 1) != 0) fix_check(file);

    std::vector<resource_entry> in_memory;
    const resource_result memory_result = resource_read_file(file.data(), file.size(), in_memory);

    const int fd = memfd_create("resources", 0);
    if (fd < 0) std::abort();
    if (!file.empty() && write(fd, file.data(), file.size()) != static_cast<ssize_t>(file.size())) std::abort();
    std::vector<resource_entry> on_disk;
    const resource_result disk_result = file_resources("/proc/self/fd/" + std::to_string(fd), on_disk);
    close(fd);

    if (memory_result != disk_result || !same(in_memory, on_disk)) std::abort();
    if (memory_result != resource_ok) {
        if (!in_memory.empty() && memory_result == resource_none) std::abort();
        return 0;
    }
    const uint8_t* footer = file.data() + file.size() - resource_footer_size;
    const uint32_t directory_offset = get32(footer);
    for (const resource_entry& e : in_memory) {
        if (e.type.empty() || e.type.size() > 255 || e.name.empty() || e.name.size() > 255) std::abort();
        if (uint64_t{e.offset} + e.size > directory_offset) std::abort();
        if (resource_find(in_memory, e.name, e.type) == nullptr) std::abort();
    }
    const std::vector<uint8_t> again = resource_write_directory(in_memory, directory_offset);
    if (again.size() != file.size() - directory_offset ||
        std::memcmp(again.data(), file.data() + directory_offset, again.size()) != 0)
        std::abort();
    return 0;
}
