// Whether a file may be converted into itself through an output file (output_file.h):
// only a regular file, and only where its folder takes the temporary file that is renamed
// over it. The file's old text exists nowhere else, so it is replaced all at once or not
// at all, never rewritten from a private copy; a driver also refuses the file when
// output_open chose anything but a renamed temporary file (out.temp empty), as in a
// sticky folder that keeps another user's file from being renamed over.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

namespace common {

// Why the file `path`, open for reading on `fd`, cannot be replaced by its conversion:
// "not a regular file", or the system's reason why its folder (that of the file a link
// leads to) takes no new file. Null when it can.
inline const char* in_place_refusal(int fd, const char* path) {
    struct stat st {};
    if (fstat(fd, &st) != 0) return std::strerror(errno);
    if (!S_ISREG(st.st_mode)) return "not a regular file";
    char* resolved = realpath(path, nullptr);
    if (resolved == nullptr) return std::strerror(errno);
    std::string folder = resolved;
    std::free(resolved);
    const std::string::size_type slash = folder.rfind('/');
    folder = slash == 0 || slash == std::string::npos ? "/" : folder.substr(0, slash);
    if (access(folder.c_str(), W_OK | X_OK) != 0) return std::strerror(errno);
    return nullptr;
}

}  // namespace common
