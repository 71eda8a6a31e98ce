// VER's calls: the version resource (type 16) from a file's resource directory.
#include <cstring>
#include <new>
#include <vector>

#include "formats/ascii_case.h"
#include "formats/version_block.h"
#include "tvnstub/winapi/posix/file_resources.h"
#include "tvnstub/winapi/posix/host_path.h"
#include "tvnstub/winapi/ver.h"

namespace winapi {

using namespace formats;

namespace {

// The version resource's bytes, as long as its root node says; false when the file has
// none or it is damaged.
bool read_version(LPCSTR path, std::vector<uint8_t>& block) {
    std::string host = host_path(path);
    std::vector<resource_entry> entries;
    if (file_resources(host, entries) != resource_ok) return false;
    const resource_entry* entry = resource_find_type(entries, version_type_key);
    if (entry == nullptr || entry->size < 4) return false;
    std::vector<uint8_t> head;
    if (!file_read_at(host, entry->offset, 2, head)) return false;
    uint32_t length = static_cast<uint32_t>(head[0] | head[1] << 8);
    if (length < 4 || length > entry->size) return false;
    if (!file_read_at(host, entry->offset, length, block)) return false;
    return version_block_valid(block.data(), block.size());
}

// True when the path's first key is key (given in upper case), in any case.
bool first_key_is(LPCSTR path, const char* key) {
    if (path == nullptr) return false;
    while (*path == '\\') ++path;
    std::size_t i = 0;
    for (; key[i] != '\0'; ++i) {
        if (ascii_upper(path[i]) != key[i]) return false;
    }
    return path[i] == '\0' || path[i] == '\\';
}

}  // namespace

DWORD GetFileVersionInfoSize(LPCSTR path, DWORD* handle) {
    if (handle != nullptr) *handle = 0;
    if (path == nullptr) return 0;
    try {
        std::vector<uint8_t> block;
        if (!read_version(path, block)) return 0;
        return static_cast<DWORD>(block.size());
    } catch (const std::bad_alloc&) {
        return 0;
    }
}

BOOL GetFileVersionInfo(LPCSTR path, DWORD handle, DWORD size, LPVOID block) {
    (void)handle;
    if (path == nullptr || block == nullptr) return 0;
    try {
        std::vector<uint8_t> version;
        if (!read_version(path, version) || version.size() > size) return 0;
        std::memcpy(block, version.data(), version.size());
        return 1;
    } catch (const std::bad_alloc&) {
        return 0;
    }
}

BOOL VerQueryValue(const void* block, LPCSTR path, LPVOID* value, UINT* length) {
    if (value != nullptr) *value = nullptr;
    if (length != nullptr) *length = 0;
    const auto* bytes = static_cast<const uint8_t*>(block);
    version_node node;
    if (!version_find(bytes, path, node) || node.value_length == 0) return 0;
    // A string's value must end inside the node, so that it can be read as text.
    bool is_text = node.start != 0 && node.value_length > 0 &&
                   std::memchr(bytes + node.value, 0, node.value_length) != nullptr;
    bool under_strings = first_key_is(path, "STRINGFILEINFO");
    if (under_strings && !is_text) return 0;
    if (value != nullptr) *value = const_cast<uint8_t*>(bytes + node.value);
    if (length != nullptr) *length = node.value_length;
    return 1;
}

}  // namespace winapi
