// Windows paths on this system: "\" becomes "/", and a name that does not exist as
// written is looked up in its folder without regard to case, as the Windows file systems
// do.
#pragma once

#include <cstdint>
#include <string>

namespace winapi {

// The path to give the file system for a path written as for Windows. Each part that
// does not exist as written is replaced by an entry of its folder that matches it
// without regard to case (the first such entry in byte order); from the first part that
// matches nothing on, the path is kept as written, so a file about to be created gets
// the name it was given.
std::string host_path(const char* windows_path);

// True when a folder or file exists at the host path (links not followed).
bool host_exists(const std::string& path);

// The folder part of a host path ("." when it has none).
std::string host_folder(const std::string& path);

// The Windows error number for a system error number: 2 file not found, 3 path not
// found, 4 too many open files, 5 access denied, 8 out of memory, 80 file exists.
uint16_t windows_error(int system_error);

}  // namespace winapi
