// File names as four parts: drive, directory, base name and extension. Both "/"
// and "\" separate directories, a leading letter and ":" is a drive, and the
// extension runs from the last dot of the last component, dot included.
#pragma once

#include <string>

namespace tetrapal {

struct path_parts {
    std::string drive;
    std::string dir;
    std::string base;
    std::string ext;
};

path_parts split_path(const std::string& path);
std::string join_path(const path_parts& parts);

}  // namespace tetrapal
