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

// The output's name from the source's parts and the destination argument (null when
// there is none). Without a destination: the source's with ".gif". A destination that
// ends in a separator or names an existing folder: the source's base name and ".gif"
// in that folder. A destination that names an existing device, FIFO or terminal is
// taken as it stands. Any other destination gives all four parts, ".gif" when it has
// no extension.
path_parts output_parts(const path_parts& src, const char* des);

}  // namespace tetrapal
