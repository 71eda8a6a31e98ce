// The resource directory of a file on disk: the footer from its last 24 bytes, then the
// directory it points to.
#include "tvnstub/winapi/posix/file_resources.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <new>

namespace winapi {

using namespace formats;

namespace {

// Owns one descriptor, so that every early return below still closes it. Copying is deleted
// because two holders would close the same number twice. A failed open is held as -1, which the
// destructor skips.
struct fd_holder {
    int fd = -1;
    explicit fd_holder(int f) : fd(f) {}
    ~fd_holder() {
        if (fd >= 0) close(fd);
    }
    fd_holder(const fd_holder&) = delete;
    fd_holder& operator=(const fd_holder&) = delete;
};

// Loops because pread may deliver fewer bytes than asked. The end of the file before size bytes
// counts as failure, so true means that out is completely filled.
bool read_exactly(int fd, uint8_t* out, std::size_t size, uint64_t offset) {
    std::size_t done = 0;
    while (done < size) {
        ssize_t n = pread(fd, out + done, size - done, static_cast<off_t>(offset + done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace

resource_result file_resources(const std::string& path, std::vector<resource_entry>& entries) {
    entries.clear();
    // Without blocking: a FIFO or a device in the file's place is no file with resources.
    fd_holder file(open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (file.fd < 0) return resource_none;
    struct stat st;
    if (fstat(file.fd, &st) != 0 || !S_ISREG(st.st_mode)) return resource_none;
    auto size = static_cast<uint64_t>(st.st_size);
    // The sizes are unsigned: without this check, the subtraction below would wrap for a file
    // shorter than a footer.
    if (size < resource_footer_size) return resource_none;
    uint8_t footer_bytes[resource_footer_size];
    if (!read_exactly(file.fd, footer_bytes, sizeof footer_bytes, size - resource_footer_size)) return resource_none;
    resource_footer footer;
    resource_result r = resource_read_footer(footer_bytes, size, footer);
    // Up to the footer read, a failure means there are no resources. Once a footer has been
    // accepted, a directory that cannot be loaded is reported as damaged instead.
    if (r != resource_ok) return r;
    std::vector<uint8_t> directory;
    try {
        directory.resize(footer.directory_size);
    } catch (const std::bad_alloc&) {
        return resource_damaged;
    }
    if (!read_exactly(file.fd, directory.data(), directory.size(), footer.directory_offset)) return resource_damaged;
    return resource_read_directory(directory.data(), footer, entries);
}

// The buffer is resized before the read, so after a failed read it can hold size bytes that are
// only partly filled. Its contents count only when the answer is true.
bool file_read_at(const std::string& path, uint32_t offset, uint32_t size, std::vector<uint8_t>& out) {
    fd_holder file(open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    struct stat st;
    if (file.fd < 0 || fstat(file.fd, &st) != 0 || !S_ISREG(st.st_mode)) return false;
    try {
        out.resize(size);
    } catch (const std::bad_alloc&) {
        return false;
    }
    return read_exactly(file.fd, out.data(), size, offset);
}

}  // namespace winapi
