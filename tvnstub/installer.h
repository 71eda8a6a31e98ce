// The installer: puts the packaging tool's program file "Tolvane.exe" and its companion
// "Tolvane.SIG" into the Windows directory from the copy carried in this program's own
// file, whose copy header is read through the resource "Z1".
#pragma once

#include <cstddef>
#include <cstdint>

#include "formats/copy_header.h"
#include "tvnstub/handles.h"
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
using formats::copy_carried_flag;
using formats::copy_header;
using formats::copy_resource_name;
using formats::header_string_count;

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
//
// The installation is whole or absent: each piece is copied into a file of its own in a
// new folder of this run under the temporary directory, expanded from there into a new
// file in the Windows directory, and only when both pieces have come out whole are the
// new files renamed over "Tolvane.SIG" and then "Tolvane.exe". Any failure leaves the
// tool and its companion as they were, shows the "Can't run Tolvane.exe!" box and
// answers install_stop. Whatever the installation made and did not put in place (the
// temporary folder and copies, new files in the Windows directory) is removed before
// it answers.
int16_t install_tool_copy(winapi::HINSTANCE instance, char* tool_path);

// Makes a new file "TVNxxxx.TMP" in folder (a Windows path, with or without its final
// "\"), exclusively: a name that anything bears is passed over for the next number. Its
// path goes into name (size bytes). The handle (for reading and writing), or HFILE_ERROR
// with an empty name when no such file can be made or its path does not fit.
winapi::HFILE create_new_file(const char* folder, char* name, std::size_t size);

// The same for a new folder "TVNxxxx.TMP", of its owner only. True when it was made.
bool create_new_folder(const char* folder, char* name, std::size_t size);

// Copies exactly size bytes from the current position of file into a new file in folder
// (create_new_file, name a temp_name_size block). The copy's handle, open from its
// creation; HFILE_ERROR, with the copy deleted and name empty, when the file ends first,
// a read or a write fails, or no file can be made.
winapi::HFILE copy_piece_to_temp(winapi::HFILE file, uint32_t size, const char* folder, char* name);

// Expands (or, for a file that is not compressed, copies) the copy of a piece of size
// bytes, read again from its start through source (which is closed here), into
// destination. True when the expansion succeeded and wrote exactly the length the SZDD
// header states, or for a plain piece exactly its size.
bool expand_piece(winapi::HFILE source, uint32_t size, winapi::HFILE destination);

// Replaces the extension of the file name at the end of path (the letters after the last
// dot that follows the last "\" or "/") with the three given letters. A name without an
// extension, or letters that would not fit in size bytes, leave path as it is.
void set_extension(char* path, std::size_t size, const char* letters);

}  // namespace tvnstub
