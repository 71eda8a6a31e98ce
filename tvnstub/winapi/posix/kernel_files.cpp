// KERNEL's file calls over the system's file descriptors: a file handle is the
// descriptor itself, never 0 (a descriptor 0 is moved up) and never above 32767.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <new>

#include "tvnstub/winapi/kernel.h"
#include "tvnstub/winapi/posix/host_path.h"

namespace winapi {

namespace {

void note_path(OFSTRUCT* record, const std::string& path) {
    if (record == nullptr) return;
    // Longer paths are cut so that the closing zero always fits in szPathName.
    std::size_t n = path.size() < OFS_MAXPATHNAME - 1 ? path.size() : OFS_MAXPATHNAME - 1;
    std::memcpy(record->szPathName, path.data(), n);
    record->szPathName[n] = '\0';
}

HFILE open_failed(OFSTRUCT* record, const std::string& path, int system_error) {
    if (record != nullptr) {
        uint16_t code = windows_error(system_error);
        // A missing file in a missing folder is a missing path.
        if (code == 2 && !host_exists(host_folder(path))) code = 3;
        record->nErrCode = code;
    }
    return HFILE_ERROR;
}

}  // namespace

// Repeats short reads until count bytes have come or the file ends, so a smaller result means the
// end or an error after some data. Those bytes are still reported; only a failure before the first
// byte gives HFILE_ERROR.
UINT _lread(HFILE file, LPVOID buffer, UINT count) {
    auto* out = static_cast<uint8_t*>(buffer);
    std::size_t done = 0;
    while (done < count) {
        ssize_t n = read(file, out + done, count - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return done > 0 ? static_cast<UINT>(done) : static_cast<UINT>(HFILE_ERROR);
        if (n == 0) break;
        done += static_cast<std::size_t>(n);
    }
    return static_cast<UINT>(done);
}

UINT _lwrite(HFILE file, const void* buffer, UINT count) {
    const auto* in = static_cast<const uint8_t*>(buffer);
    std::size_t done = 0;
    while (done < count) {
        ssize_t n = write(file, in + done, count - done);
        if (n < 0 && errno == EINTR) continue;
        // Unlike _lread, a failure here discards the count, even if earlier rounds wrote
        // something. A result of 0 counts as failure too, since retrying it could loop forever.
        if (n <= 0) return static_cast<UINT>(HFILE_ERROR);
        done += static_cast<std::size_t>(n);
    }
    return static_cast<UINT>(done);
}

LONG _llseek(HFILE file, LONG offset, int16_t origin) {
    int whence = origin == 0 ? SEEK_SET : origin == 1 ? SEEK_CUR : origin == 2 ? SEEK_END : -1;
    if (whence < 0) return -1;
    off_t at = lseek(file, offset, whence);
    // A position above INT32_MAX cannot be returned as a LONG.
    if (at < 0 || at > INT32_MAX) return -1;
    return static_cast<LONG>(at);
}

// Handle 0 is refused because OpenFile never gives it out, so closing it would hit a descriptor
// that is not a file handle from here.
HFILE _lclose(HFILE file) { return file > 0 && close(file) == 0 ? 0 : HFILE_ERROR; }

HFILE OpenFile(LPCSTR path, OFSTRUCT* record, UINT style) {
    if (record != nullptr) {
        // Cleared first, so nErrCode is 0 unless open_failed sets it later.
        std::memset(record, 0, sizeof *record);
        record->cBytes = static_cast<BYTE>(sizeof *record);
        record->fFixedDisk = 1;
    }
    if (path == nullptr) return open_failed(record, "", ENOENT);
    std::string host;
    try {
        host = host_path(path);
    } catch (const std::bad_alloc&) {
        return open_failed(record, "", ENOMEM);
    }
    // Recorded before any attempt, so the caller sees the resolved path even when the call fails.
    note_path(record, host);

    // Tested before OF_CREATE, so deletion wins if both are set. The 1 returned only means
    // success; no file is open and there is nothing to close.
    if ((style & OF_DELETE) != 0) {
        if (unlink(host.c_str()) != 0) return open_failed(record, host, errno);
        return 1;
    }
    int fd;
    if ((style & OF_CREATE) != 0) {
        bool program = host_names_program(host);
        // Creating ignores the access bits in style and opens for reading and writing. The
        // permission argument applies only to a new file, less the umask.
        fd = open(host.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, program ? 0777 : 0666);
        if (fd >= 0 && program) {
            // A program file made here must start afterwards, also when it existed before
            // without execute permission: it may run wherever it may be read.
            struct stat st;
            if (fstat(fd, &st) == 0) {
                mode_t mode = st.st_mode & 07777;
                // Each read bit is copied to the execute bit of the same class: 0644 gives 0444 >>
                // 2 = 0111, so the file becomes 0755, while 0600 becomes 0700.
                fchmod(fd, mode | ((mode & 0444) >> 2));
            }
        }
    } else {
        // Only the low two bits choose the access; 0 and 3 both open for reading.
        UINT access = style & 3;
        int flags = access == 1 ? O_WRONLY : access == 2 ? O_RDWR : O_RDONLY;
        fd = open(host.c_str(), flags | O_CLOEXEC);
    }
    if (fd < 0) return open_failed(record, host, errno);
    fd = host_handle(fd);
    // On this path errno comes from host_handle, not from open.
    if (fd < 0) return open_failed(record, host, errno);
    return static_cast<HFILE>(fd);
}

}  // namespace winapi
