// SHELL on Win32. ShellExecute hands the program one command-line string, which the
// program splits into arguments: the shim quotes the parameters so that they arrive as
// one argument, as on the 16-bit system and on POSIX, and starts the program in its own
// folder when directory names no folder (win32/shell_shim.cpp).
#pragma once

#include <string>

#include "tvnstub/winapi/kernel.h"

// After windows.h, which it builds on.
#include <shellapi.h>

#undef ShellExecute

namespace winapi {

// ShellExecuteW (every text converted from UTF-8) with parameters quoted as one argument
// (none when 0 or empty), and the folder of file as the working folder when directory is
// not an existing folder. Above 32 when the program was started, otherwise the shell's
// error number (2 for a text that is no valid UTF-8).
HINSTANCE ShellExecute(HWND owner, LPCSTR verb, LPCSTR file, LPCSTR parameters, LPCSTR directory, int show);

// The command-line form of one argument: quoted, with the backslashes before a quote
// (and at the end) doubled and each quote escaped, so that the program's run-time
// library gives it back unchanged. Empty when there is no memory for it.
std::string quote_argument(const char* argument);

}  // namespace winapi
