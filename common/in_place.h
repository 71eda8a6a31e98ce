// Whether a file may be converted into itself through an output file (output_file.h):
// only a regular file, and only where its folder takes the temporary file that is renamed
// over it. The file's old text exists nowhere else, so it is replaced all at once or not
// at all, never rewritten from a private copy; converted_output_open also refuses the
// file when output_open chose anything but a renamed temporary file (out.temp empty), as
// in a sticky folder that keeps another user's file from being renamed over.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "common/output_file.h"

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

// Opens `out` for a conversion into `path` (into standard output when `to_stdout`), as
// output_open and output_open_descriptor do. For a file converted into itself
// (`in_place`) only a renamed temporary file will do: any other output is discarded and
// refused. Null when `out` is open; otherwise why not, the system's reason or the refusal.
inline const char* converted_output_open(output_file& out, const char* path, bool to_stdout, bool in_place) {
    if ((to_stdout ? output_open_descriptor(out, STDOUT_FILENO) : output_open(out, path)) != 0) return std::strerror(errno);
    if (in_place && out.temp.empty()) {
        output_discard(out);
        return "cannot be replaced by a renamed temporary file";
    }
    return nullptr;
}

}  // namespace common
