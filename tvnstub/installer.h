// The installer: puts the packaging tool's program file "Tolvane.exe" and its companion
// "Tolvane.SIG" into the Windows directory from the copy carried in this program's own
// file, whose copy header is read through the resource "Z1".
#pragma once

#include <cstddef>
#include <cstdint>

#include "tvnstub/handles.h"
#include "tvnstub/winapi/copy_header.h"
#include "tvnstub/winapi/kernel.h"

namespace tvnstub {

// The size of the launcher's paths, tool_path among them, with their terminating zero.
constexpr std::size_t path_size = 144;

// The answers of install_tool_copy.
enum : int16_t {
    install_stop = 0,       // end the program; any message has been shown
    install_installed = 1,  // the tool was installed: start it again
};

// The copy header and the name of its resource, shared with tvnpack.
using winapi::copy_carried_flag;
using winapi::copy_header;
using winapi::copy_resource_name;
using winapi::header_string_count;

constexpr std::size_t temp_name_size = 100;      // a temporary file's name, with its zero
constexpr std::size_t copy_buffer_size = 500;    // one read and write of a piece
constexpr std::size_t obsolete_path_size = 150;  // the path of "RORORUDI.EXE"
constexpr std::size_t obsolete_directory_limit = 140;

inline constexpr char temp_prefix[] = "TVN";
inline constexpr char tool_module_name[] = "TOLVANE";
inline constexpr char obsolete_file_name[] = "\\RORORUDI.EXE";

// Installs the tool into tool_path (a path_size buffer, "...\Tolvane.exe", which names
// the tool's program file again afterwards). Shows its own message boxes; returns
// install_installed or install_stop.
int16_t install_tool_copy(winapi::HINSTANCE instance, char* tool_path);

// Copies size bytes from the current position of file into a new temporary file made by
// the system; fewer when the file ends first. The temporary file's name (a 100-byte
// block), or an empty block when no temporary file could be made.
local_block copy_piece_to_temp(winapi::HFILE file, uint32_t size);

// Expands (or, for a file that is not compressed, copies) source into destination. True
// when the expansion succeeded. The destination is not touched when the source cannot be
// opened.
bool expand_piece(char* source, char* destination);

// Replaces the extension of the file name at the end of path (the letters after the last
// dot that follows the last "\" or "/") with the three given letters. A name without an
// extension, or letters that would not fit in size bytes, leave path as it is.
void set_extension(char* path, std::size_t size, const char* letters);

}  // namespace tvnstub
