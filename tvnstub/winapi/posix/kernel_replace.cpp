// KERNEL's calls for replacing a file whole: a new file made exclusively beside the old
// one, renamed over it when complete; folders of a run's own; and the error number of
// the last failure.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <new>
#include <string>

#include "tvnstub/winapi/kernel.h"
#include "tvnstub/winapi/posix/host_path.h"

namespace winapi {

namespace {

DWORD last_error = 0;

// Records the system error of a failed call as its Windows number; false, for the
// caller to answer with.
bool failed(int system_error) {
    last_error = windows_error(system_error);
    return false;
}

// The host path of a Windows path; false (out of memory) when it cannot be had.
bool to_host(LPCSTR path, std::string& host) {
    if (path == nullptr || path[0] == '\0') return failed(ENOENT);
    try {
        host = host_path(path);
    } catch (const std::bad_alloc&) {
        return failed(ENOMEM);
    }
    return true;
}

// Gives a regular file that is to bear a program's name (to) the right to be started
// wherever it may be read; a link or anything else at from is left as it is.
void make_startable_program(const std::string& from, const std::string& to) {
    if (!host_names_program(to)) return;
    const int fd = open(from.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return;
    struct stat st;
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
        const mode_t mode = st.st_mode & 07777;
        fchmod(fd, mode | ((mode & 0444) >> 2));
    }
    close(fd);
}

}  // namespace

DWORD GetLastError() { return last_error; }

void set_last_error(uint32_t error) { last_error = error; }

HFILE CreateFile(LPCSTR path, DWORD access, DWORD share_mode, LPVOID security, DWORD creation, DWORD attributes,
                 HANDLE template_file) {
    (void)share_mode;
    (void)security;
    (void)attributes;
    (void)template_file;
    std::string host;
    if (creation != CREATE_NEW || !to_host(path, host)) {
        if (creation != CREATE_NEW) failed(EINVAL);
        return HFILE_ERROR;
    }
    const bool reads = (access & GENERIC_READ) != 0;
    const bool writes = (access & GENERIC_WRITE) != 0;
    const int mode = reads && writes ? O_RDWR : writes ? O_WRONLY : O_RDONLY;
    // O_EXCL: a name that exists in any form, a link included, is not taken over.
    int fd = open(host.c_str(), mode | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) {
        const int system_error = errno;
        failed(system_error);
        // A missing file in a missing folder is a missing path.
        if (system_error == ENOENT && !host_exists(host_folder(host))) last_error = ERROR_PATH_NOT_FOUND;
        return HFILE_ERROR;
    }
    fd = host_handle(fd);
    if (fd < 0) {
        unlink(host.c_str());
        failed(EMFILE);
        return HFILE_ERROR;
    }
    return static_cast<HFILE>(fd);
}

BOOL MoveFileEx(LPCSTR existing, LPCSTR new_name, DWORD flags) {
    std::string from;
    std::string to;
    if (!to_host(existing, from) || !to_host(new_name, to)) return 0;
    make_startable_program(from, to);
    if ((flags & MOVEFILE_REPLACE_EXISTING) != 0) {
        if (rename(from.c_str(), to.c_str()) != 0) return failed(errno == EISDIR ? EACCES : errno);
        return 1;
    }
    if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) != 0) {
        if (errno == EEXIST) {
            last_error = ERROR_ALREADY_EXISTS;
            return 0;
        }
        return failed(errno);
    }
    return 1;
}

BOOL DeleteFile(LPCSTR path) {
    std::string host;
    if (!to_host(path, host)) return 0;
    if (unlink(host.c_str()) != 0) return failed(errno);
    return 1;
}

BOOL CreateDirectory(LPCSTR path, LPVOID security) {
    (void)security;
    std::string host;
    if (!to_host(path, host)) return 0;
    if (mkdir(host.c_str(), 0700) != 0) {
        if (errno == EEXIST) {
            last_error = ERROR_ALREADY_EXISTS;
            return 0;
        }
        return failed(errno);
    }
    return 1;
}

BOOL RemoveDirectory(LPCSTR path) {
    std::string host;
    if (!to_host(path, host)) return 0;
    if (rmdir(host.c_str()) != 0) return failed(errno);
    return 1;
}

}  // namespace winapi
