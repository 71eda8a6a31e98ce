// Turning Windows paths into host paths, with the case-insensitive lookup.
#include "formats/ascii_case.h"
#include "tvnstub/winapi/posix/host_path.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>
#include <sys/stat.h>

#include <cerrno>
#include <memory>

namespace winapi {

using formats::ascii_upper;

namespace {

// Both names must end together: "exe" equals "EXE" but not "exes".
bool same_name(const char* a, const std::string& b) {
    std::size_t i = 0;
    for (; a[i] != '\0' && i < b.size(); ++i) {
        if (ascii_upper(a[i]) != ascii_upper(b[i])) return false;
    }
    return a[i] == '\0' && i == b.size();
}

struct dir_closer {
    void operator()(DIR* d) const { closedir(d); }
};

// The entry of folder that matches name without regard to case, or "" for none.
std::string match_in_folder(const std::string& folder, const std::string& name) {
    std::unique_ptr<DIR, dir_closer> dir(opendir(folder.empty() ? "." : folder.c_str()));
    if (!dir) return {};
    std::string best;
    while (dirent* entry = readdir(dir.get())) {
        if (!same_name(entry->d_name, name)) continue;
        // readdir gives entries in no fixed order, so the smallest name is kept to make the answer
        // repeatable: of "App.exe" and "app.exe", "App.exe" wins.
        if (best.empty() || std::string(entry->d_name) < best) best = entry->d_name;
    }
    return best;
}

}  // namespace

bool host_exists(const std::string& path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

std::string host_folder(const std::string& path) {
    std::size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

std::string host_path(const char* windows_path) {
    if (windows_path == nullptr) return {};
    std::string path(windows_path);
    for (char& c : path) {
        if (c == '\\') c = '/';
    }
    // An exact name wins without scanning a folder.
    if (path.empty() || host_exists(path)) return path;

    // Rebuilds the path part by part. With "data/app.exe" on disk, "DATA\APP.EXE" first gives
    // "data", then "data/app.exe".
    std::string result = path[0] == '/' ? "/" : "";
    std::size_t at = 0;
    bool resolving = true;
    while (at < path.size()) {
        std::size_t slash = path.find('/', at);
        std::size_t end = slash == std::string::npos ? path.size() : slash;
        std::string part = path.substr(at, end - at);
        at = end + (slash == std::string::npos ? 0 : 1);
        if (part.empty()) continue;
        // Taken before the separator is added. It is empty for the first part of a relative path,
        // which match_in_folder reads as the current folder.
        std::string folder = result;
        if (!result.empty() && result.back() != '/') result += '/';
        if (resolving && part != "." && part != ".." && !host_exists(result + part)) {
            std::string match = match_in_folder(folder, part);
            if (match.empty()) {
                // Later parts would lie inside a folder that does not exist, so looking them up is
                // pointless.
                resolving = false;
            } else {
                part = match;
            }
        }
        result += part;
    }
    // Splitting drops the final separator, so it is put back here. Repeated separators inside the
    // path stay collapsed into one.
    if (path.back() == '/' && !result.empty() && result.back() != '/') result += '/';
    return result;
}

bool host_names_program(const std::string& path) {
    std::size_t slash = path.find_last_of('/');
    std::size_t dot = path.find_last_of('.');
    // A dot before the last slash belongs to a folder: "/a.com/setup" has no extension.
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return false;
    const char* programs[] = {"exe", "com", "bat"};
    for (const char* ext : programs)
        if (same_name(ext, path.substr(dot + 1))) return true;
    return false;
}

int host_handle(int fd) {
    // Handle 0 means "none" to callers, so the descriptor is duplicated to the lowest free number
    // from 1 up. A negative fd from a failed open passes through unchanged.
    if (fd == 0) {
        int moved = fcntl(fd, F_DUPFD_CLOEXEC, 1);
        close(fd);
        fd = moved;
    }
    // A larger number would not fit the 16-bit HFILE. errno is set after close, which could
    // otherwise overwrite it.
    if (fd > INT16_MAX) {
        close(fd);
        errno = EMFILE;
        return -1;
    }
    return fd;
}

// Any error without a case of its own, such as EACCES or EIO, becomes 5.
uint16_t windows_error(int system_error) {
    switch (system_error) {
        case ENOENT: return 2;
        case ENOTDIR:
        case ENAMETOOLONG:
        case ELOOP: return 3;
        case EMFILE:
        case ENFILE: return 4;
        case ENOMEM: return 8;
        case EEXIST: return 80;
        default: return 5;
    }
}

}  // namespace winapi
