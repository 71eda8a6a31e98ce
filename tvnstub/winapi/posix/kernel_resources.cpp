// KERNEL's resource calls over the program file's resource directory.
#include <fcntl.h>
#include <unistd.h>

#include <new>
#include <vector>

#include "tvnstub/winapi/kernel.h"
#include "tvnstub/winapi/posix/file_resources.h"
#include "tvnstub/winapi/posix/module_file.h"

namespace winapi {

using namespace formats;

namespace {

// The resources found so far; a resource handle is its place here plus 1.
std::vector<resource_entry> found_resources;

}  // namespace

// Reads the directory of the module file anew on each call, then maps the match to a lasting place
// in found_resources. The first resource found gets handle 1, a different one 2, and asking for
// the first again gives 1. 0 means failure.
HRSRC FindResource(HINSTANCE instance, LPCSTR name, LPCSTR type) {
    if ((instance != winapi_instance && instance != 0) || name == nullptr || type == nullptr) return 0;
    try {
        std::vector<resource_entry> entries;
        if (file_resources(module_file(), entries) != resource_ok) return 0;
        const resource_entry* entry = resource_find(entries, resource_key(name), resource_key(type));
        if (entry == nullptr) return 0;
        for (std::size_t i = 0; i < found_resources.size(); ++i) {
            const resource_entry& known = found_resources[i];
            // Without this comparison, repeated lookups of one resource would use up the handles.
            if (known.offset == entry->offset && known.size == entry->size && known.name == entry->name &&
                known.type == entry->type) {
                return static_cast<HRSRC>(i + 1);
            }
        }
        // The last place handed out is 65535, the largest 16-bit value.
        if (found_resources.size() >= 0xFFFF) return 0;
        // Stores a copy, because entry points into the local entries, which end with this call.
        found_resources.push_back(*entry);
        return static_cast<HRSRC>(found_resources.size());
    } catch (const std::bad_alloc&) {
        return 0;
    }
}

// Opens a fresh descriptor on each call and leaves it at the first byte of the resource. The
// caller owns it and must close it, and must take the length from elsewhere, as reads can run on
// past the resource.
int16_t AccessResource(HINSTANCE instance, HRSRC resource) {
    if ((instance != winapi_instance && instance != 0) || resource == 0 || resource > found_resources.size()) {
        return -1;
    }
    const resource_entry& entry = found_resources[resource - 1u];
    std::string path;
    try {
        path = module_file();
    } catch (const std::bad_alloc&) {
        return -1;
    }
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return -1;
    // Descriptor 0 is moved up, as host_handle does, to keep file handles above 0.
    if (fd == 0) {
        int moved = fcntl(fd, F_DUPFD_CLOEXEC, 1);
        close(fd);
        fd = moved;
    }
    if (fd < 0) return -1;
    // The result is an int16_t, so a larger descriptor would be cut to a wrong number.
    if (fd > INT16_MAX || lseek(fd, static_cast<off_t>(entry.offset), SEEK_SET) < 0) {
        close(fd);
        return -1;
    }
    return static_cast<int16_t>(fd);
}

}  // namespace winapi
