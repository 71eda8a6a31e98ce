// SHELL: starting a program, with its Windows name.
#pragma once

#include "tvnstub/winapi/kernel.h"

namespace winapi {

#define SW_SHOWNORMAL 1

// Starts the program file directly (never through a command interpreter), with the
// parameters string as its one argument (none when it is 0 or empty), and does not wait
// for it. Its working directory is directory when that names an existing folder,
// otherwise the program's own folder. Verb "open" or 0; the owner window and show state
// are not used. Returns a value above 32 when the program was started, otherwise the
// Windows error number: 2 file not found, 3 path not found, 5 access denied (e.g. no
// execute permission), 8 out of memory, 11 not a program format this system starts,
// 31 an unknown verb.
HINSTANCE ShellExecute(HWND owner, LPCSTR verb, LPCSTR file, LPCSTR parameters, LPCSTR directory,
                       int16_t show);

}  // namespace winapi
