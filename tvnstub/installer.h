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

// A path in the temporary folder (the folder, the run's private folder in it, a copy in
// that), with its zero: as long as a Windows path may be, so that every temporary folder
// with which a 100-byte temporary file name once fitted still takes the private folder
// and its copies.
constexpr std::size_t temp_name_size = 260;
constexpr std::size_t copy_buffer_size = 500;    // one read and write of a piece
constexpr std::size_t obsolete_path_size = 150;  // the path of "RORORUDI.EXE"
constexpr std::size_t obsolete_directory_limit = 140;

inline constexpr char temp_prefix[] = "TVN";

// The names an installation gives its files in the Windows directory: "TVN", the run's
// process id in hex digits, and an extension that says what the file is. By these a later
// run finds what a run that ended in the middle (killed, or the power gone) left behind.
inline constexpr char reserved_prefix[] = "TVN";
inline constexpr char partial_tool_extension[] = "PTL";  // the tool's program file, being expanded
inline constexpr char partial_sig_extension[] = "PSG";   // its companion, being expanded
inline constexpr char new_sig_extension[] = "NSG";       // the companion, whole; named so before the tool
inline constexpr char new_tool_extension[] = "NTL";      // the tool, whole: both new pieces are ready
inline constexpr char old_sig_extension[] = "OSG";       // the old companion, moved aside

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

// The same for a new folder "TVNxxxx.TMP", of its owner only, after its mark beside it,
// an empty file "TVNxxxx.TMP.<id>" that names the run that made it (this process's id in
// hex digits; its path into mark, path_size bytes), by which a later run tells a folder
// left by a run that has ended. True when both were made.
bool create_new_folder(const char* folder, char* name, std::size_t size, char* mark);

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

// Where the copy header was read in the program file: its first byte, and its length up
// to the end of sig_size.
struct header_bounds {
    winapi::LONG start = -1;
    winapi::LONG length = 0;
};

// The checksums of the two expanded pieces, when the copy header carries them.
struct piece_checksums {
    bool known = false;
    uint32_t tool = 0;
    uint32_t sig = 0;
};

// The hex digits of number (no leading zeros, at least one) into digits (9 bytes).
void hex_digits(uint32_t number, char* digits);

// folder + "\" + reserved_prefix + the hex digits of id + "." + extension into name (size
// bytes); false, with an empty name, when it does not fit.
bool reserved_name(const char* folder, uint32_t id, const char* extension, char* name, std::size_t size);

// Puts a new pair in place over "Tolvane.SIG" and tool_path ("...\Tolvane.exe"): the old
// companion is moved aside to old_sig (or is there already: sig_parked), the new companion
// new_sig goes in (empty: it is in place already), then the new tool new_tool, which
// completes the pair. When the tool cannot go in, the old companion goes back (or the
// new one, with no old one, away), and the old pair stands. Each name that was used up is
// emptied (old_sig too, when the old companion is back or there was none); true when the
// new pair stands.
bool put_pair_in_place(const char* tool_path, char* new_sig, char* new_tool, char* old_sig, bool sig_parked);

// Before anything else: completes or takes back what installations of earlier runs left
// in the Windows directory of tool_path when they ended in the middle (runs of this user
// whose process no longer exists), so that the old pair or the new pair stands whole;
// and removes the temporary folders such runs left.
void recover_earlier_installations(const char* tool_path);

// Replaces the extension of the file name at the end of path (the letters after the last
// dot that follows the last "\" or "/") with the three given letters. A name without an
// extension, or letters that would not fit in size bytes, leave path as it is.
void set_extension(char* path, std::size_t size, const char* letters);

}  // namespace tvnstub
