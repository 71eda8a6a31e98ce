// Private unnamed temporary files and the copies into and out of them.
#include "common/private_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <string>

#include "common/ending_signals.h"

namespace common {

namespace {

// Copies in both directions run through one loop that moves blocks of 64 KiB. Copying in reads the
// source from its current position until its end; copying out and overwriting read the private
// file by explicit offset from byte 0. A descriptor duplicated from the one the program wrote
// through shares its position, usually left at the end, so a plain read there would miss the
// content.
constexpr std::size_t copy_block = 65536;

std::string temporary_folder() {
    const char* folder = std::getenv("TMPDIR");
    if (folder == nullptr || folder[0] == '\0') return "/tmp";
    return folder;
}

// Writes `size` bytes at the current position, resuming after partial writes.
bool write_whole(int to, const char* bytes, std::size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(to, bytes, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            // A write that returns 0 sets no errno, so one is supplied for callers that report it.
            if (n == 0) errno = EIO;
            return false;
        }
        bytes += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

// Copies from `from` (at its position, or from `offset` on when offset >= 0) to `to`.
int copy_from(int from, off_t offset, int to) {
    std::array<char, copy_block> block;
    for (;;) {
        // A negative offset selects plain read, since pread fails on pipes. From offset 0, a
        // 70000-byte file can come as 65536 bytes, then 4464, then 0, which ends the loop.
        const ssize_t got = offset >= 0 ? ::pread(from, block.data(), block.size(), offset)
                                        : ::read(from, block.data(), block.size());
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return -1;
        if (got == 0) return 0;
        if (!write_whole(to, block.data(), static_cast<std::size_t>(got))) return -1;
        if (offset >= 0) offset += got;
    }
}

}  // namespace

private_file::~private_file() { private_file_close(*this); }

void private_file_close(private_file& file) {
    if (file.fd >= 0) ::close(file.fd);
    file.fd = -1;
}

int private_file_open(private_file& file) {
    private_file_close(file);
    const std::string folder = temporary_folder();
    int fd = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd < 0) {
        // No O_TMPFILE here: a named file that is unlinked before anything is written.
        std::string name = folder + "/.private-XXXXXX";
        // This name is not recorded for the signal handler, so a signal ending the run between
        // creation and unlink would leave the file behind.
        ending_signals_held held;
        fd = mkostemp(name.data(), O_CLOEXEC);
        if (fd < 0) return -1;
        if (::unlink(name.c_str()) != 0) {
            const int saved = errno;
            ::close(fd);
            errno = saved;
            return -1;
        }
    }
    file.fd = fd;
    return 0;
}

std::FILE* private_file_stream(private_file& file, const char* mode) {
    std::FILE* stream = fdopen(file.fd, mode);
    if (stream != nullptr) file.fd = -1;
    return stream;
}

int private_file_copy_of(private_file& file, int from) {
    if (private_file_open(file) != 0) return -1;
    if (copy_from(from, -1, file.fd) != 0 || ::lseek(file.fd, 0, SEEK_SET) != 0) {
        const int saved = errno;
        private_file_close(file);
        errno = saved;
        return -1;
    }
    return 0;
}

int private_file_copy_out(int file, int to) { return copy_from(file, 0, to); }

int private_file_overwrite(int file, int to) {
    struct stat st {};
    if (::fstat(file, &st) != 0 || ::lseek(to, 0, SEEK_SET) != 0) return -1;
    if (copy_from(file, 0, to) != 0) return -1;
    // Cutting comes last: 100 bytes written over a 300-byte file replace the first 100, then the
    // other 200 are dropped.
    return ::ftruncate(to, st.st_size);
}

}  // namespace common
