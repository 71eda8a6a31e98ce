// KERNEL's calls for finding the entries of a folder by a pattern, and for asking
// whether a process exists: what a launcher needs to find the files and folders its own
// earlier runs left behind.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <new>
#include <string>

#include "formats/ascii_case.h"
#include "tvnstub/winapi/kernel.h"
#include "tvnstub/winapi/posix/host_path.h"

namespace winapi {

using formats::ascii_upper;

namespace {

// An open search: the folder and the pattern its names are matched against.
struct search {
    DIR* folder = nullptr;
    std::string pattern;
};

constexpr std::size_t max_searches = 4;
std::array<search, max_searches> searches;

// "*" matches any run of characters, "?" any one; letters match without regard to case.
bool matches(const char* pattern, const char* name) {
    if (*pattern == '\0') return *name == '\0';
    if (*pattern == '*') return matches(pattern + 1, name) || (*name != '\0' && matches(pattern, name + 1));
    if (*name == '\0') return false;
    if (*pattern != '?' && ascii_upper(*pattern) != ascii_upper(*name)) return false;
    return matches(pattern + 1, name + 1);
}

// The next entry of the search that matches, is not "." or "..", fits cFileName and
// belongs to this user; false at the end of the folder.
bool next_match(search& s, WIN32_FIND_DATA* found) {
    while (dirent* entry = readdir(s.folder)) {
        const char* name = entry->d_name;
        if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
        if (std::strlen(name) >= sizeof found->cFileName || !matches(s.pattern.c_str(), name)) continue;
        struct stat st {};
        if (fstatat(dirfd(s.folder), name, &st, AT_SYMLINK_NOFOLLOW) != 0 || st.st_uid != geteuid()) continue;
        found->dwFileAttributes = S_ISDIR(st.st_mode) ? FILE_ATTRIBUTE_DIRECTORY : FILE_ATTRIBUTE_NORMAL;
        std::memcpy(found->cFileName, name, std::strlen(name) + 1);
        return true;
    }
    return false;
}

}  // namespace

HANDLE FindFirstFile(LPCSTR pattern, WIN32_FIND_DATA* found) {
    if (pattern == nullptr || found == nullptr) {
        set_last_error(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    std::size_t slot = 0;
    while (slot < max_searches && searches[slot].folder != nullptr) ++slot;
    if (slot == max_searches) {
        set_last_error(ERROR_NOT_ENOUGH_MEMORY);
        return INVALID_HANDLE_VALUE;
    }
    // The pattern is the part after the path's last separator ("\\", or "/" as this
    // system writes it).
    const char* last = nullptr;
    for (const char* p = pattern; *p != '\0'; ++p)
        if (*p == '\\' || *p == '/') last = p;
    search& s = searches[slot];
    try {
        const std::string folder = last == nullptr ? std::string(".") : std::string(pattern, last);
        s.pattern = last == nullptr ? pattern : last + 1;
        const std::string host = host_path(folder.empty() ? "\\" : folder.c_str());
        s.folder = opendir(host.c_str());
    } catch (const std::bad_alloc&) {
        set_last_error(ERROR_NOT_ENOUGH_MEMORY);
        return INVALID_HANDLE_VALUE;
    }
    if (s.folder == nullptr) {
        set_last_error(errno == ENOENT ? ERROR_PATH_NOT_FOUND : windows_error(errno));
        return INVALID_HANDLE_VALUE;
    }
    if (!next_match(s, found)) {
        closedir(s.folder);
        s.folder = nullptr;
        set_last_error(ERROR_FILE_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    return static_cast<HANDLE>(slot + 1);
}

BOOL FindNextFile(HANDLE handle, WIN32_FIND_DATA* found) {
    if (handle == 0 || handle > max_searches || searches[handle - 1u].folder == nullptr || found == nullptr) return 0;
    return next_match(searches[handle - 1u], found) ? 1 : 0;
}

BOOL FindClose(HANDLE handle) {
    if (handle == 0 || handle > max_searches || searches[handle - 1u].folder == nullptr) return 0;
    closedir(searches[handle - 1u].folder);
    searches[handle - 1u].folder = nullptr;
    return 1;
}

DWORD GetCurrentProcessId() { return static_cast<DWORD>(getpid()); }

HANDLE OpenProcess(DWORD access, BOOL inherit, DWORD process_id) {
    (void)access;
    (void)inherit;
    // Signal 0 asks only whether the process exists; EPERM: it does, another user's.
    if (process_id == 0 || process_id > 0x7FFFFFFFu) {
        set_last_error(ERROR_INVALID_PARAMETER);
        return 0;
    }
    if (kill(static_cast<pid_t>(process_id), 0) == 0) return 1;
    set_last_error(errno == EPERM ? ERROR_ACCESS_DENIED : ERROR_INVALID_PARAMETER);
    return 0;
}

BOOL CloseHandle(HANDLE handle) { return handle != 0 ? 1 : 0; }

}  // namespace winapi
