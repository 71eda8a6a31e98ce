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

// True when the host path names a program file by the Windows rule: its extension is
// EXE, COM or BAT (in any case).
bool host_names_program(const std::string& path);

// A descriptor as a file handle: 1 to 32767 (a descriptor 0 is moved up). Closes it and
// answers -1 (errno EMFILE) when it cannot be one.
int host_handle(int fd);

// The Windows error number for a system error number: 2 file not found, 3 path not
// found, 4 too many open files, 5 access denied, 8 out of memory, 80 file exists.
uint16_t windows_error(int system_error);

// Sets the number GetLastError gives back (the replace, find and process calls share it).
void set_last_error(uint32_t error);

}  // namespace winapi
