// The launcher: starts the packaging tool Tolvane on this program's own file (or on the
// command line it was given), after installing the tool from the copy carried in this
// file when it is missing, older than min_tool_version, or does not start.
#pragma once

#include <cstddef>
#include <cstdint>

#include "tvnstub/installer.h"
#include "tvnstub/winapi/kernel.h"

namespace tvnstub {

// The version text read from the tool's "Comments" value, with its zero.
constexpr std::size_t version_text_size = 50;
// A tool whose version number (low 12 bits of "Comments") is below this is replaced.
constexpr uint16_t min_tool_version = 127;

inline constexpr char tool_file_name[] = "\\Tolvane.exe";
inline constexpr char version_query[] = "\\StringFileInfo\\040904E4\\Comments";

// Values of run_state.
enum : int16_t {
    state_as_found = 0,       // start the tool as found; test its version on each pass without a command line
    state_needs_install = 1,  // the tool is missing or too old: install it before starting it
    state_installed = 2,      // installed by this run: start it without a further version test
};

// The instance handle given to WinMain, kept for the installer's resource access.
extern winapi::HINSTANCE program_instance;
// The Windows directory followed by "\Tolvane.exe" (path_size bytes, as tool_parameter).
extern char tool_path[path_size];
// This program's own full path, or the command line when one was given.
extern char tool_parameter[path_size];
extern int16_t run_state;
// Installations made by this run (0 or 1).
extern int16_t install_attempts;

// Reads a "Comments" text as the tool's version number: blanks and tabs skipped, one
// "+" or "-", the digits up to the first other character (none: 0); of that number the
// low 16 bits, and of those the low 12 bits.
uint16_t comments_version(const char* text);

// Sets run_state to state_needs_install when the tool at tool_path has no version
// resource or its "Comments" version is below min_tool_version. A resource that cannot
// be read, or blocks that cannot be had, leave run_state as it is.
void version_test();

// The entry point: the previous instance and the show state are not used. Returns 0
// when the tool was started, 1 on every other path (a box was shown, or the installer
// said stop).
int16_t WinMain(winapi::HINSTANCE instance, winapi::HINSTANCE previous_instance, winapi::LPSTR command_line,
                int16_t show_state);

}  // namespace tvnstub
