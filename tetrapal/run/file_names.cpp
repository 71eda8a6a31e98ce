// Splitting and joining file names.
#include "tetrapal/run/file_names.h"

#include <sys/stat.h>

#include <cctype>

namespace tetrapal {

path_parts split_path(const std::string& path)
{
    path_parts p;
    std::string rest = path;
    if (rest.size() >= 2 && rest[1] == ':' &&
        std::isalpha(static_cast<unsigned char>(rest[0])) != 0) {
        p.drive = rest.substr(0, 2);
        rest = rest.substr(2);
    }
    const std::size_t slash = rest.find_last_of("/\\");
    if (slash != std::string::npos) {
        p.dir = rest.substr(0, slash + 1);
        rest = rest.substr(slash + 1);
    }
    const std::size_t dot = rest.find_last_of('.');
    if (dot != std::string::npos) {
        p.ext = rest.substr(dot);
        rest = rest.substr(0, dot);
    }
    p.base = rest;
    return p;
}

std::string join_path(const path_parts& parts)
{
    return parts.drive + parts.dir + parts.base + parts.ext;
}

path_parts output_parts(const path_parts& src, const char* des)
{
    path_parts out = src;
    out.ext = ".gif";
    if (des == nullptr) return out;

    std::string name = des;
    const bool ends_in_separator = !name.empty() && (name.back() == '/' || name.back() == '\\');
    struct stat st {};
    if (ends_in_separator || (stat(des, &st) == 0 && S_ISDIR(st.st_mode))) {
        if (!ends_in_separator) name += '/';
        out = split_path(name);
        out.base = src.base;
        out.ext = ".gif";
        return out;
    }
    out = split_path(name);
    // An existing file that is neither regular nor a folder (a device, a FIFO, a
    // terminal, /dev/stdout) is the destination as named: no ".gif" is added, so
    // that nothing new is made beside it.
    const bool existing_special = stat(des, &st) == 0 && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode);
    if (out.ext.empty() && !existing_special) out.ext = ".gif";
    return out;
}

}  // namespace tetrapal
