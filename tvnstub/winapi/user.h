// USER: message boxes and cursors, with their Windows names. A message box is shown on
// standard error; its answer, where one is asked for, is read as a line from standard input.
#pragma once

#include "tvnstub/winapi/kernel.h"

namespace winapi {

#define MB_OK 0x0000
#define MB_OKCANCEL 0x0001
#define MB_ICONSTOP 0x0010
#define MB_ICONINFORMATION 0x0040

#define IDOK 1
#define IDCANCEL 2

// Writes the box to standard error as
//   "[" caption "]\n" text "\n"
// With MB_OKCANCEL it then writes the prompt "OK or Cancel? " and reads lines from
// standard input: "ok", "o" or an empty line answer IDOK, "cancel" or "c" IDCANCEL (in any
// case, surrounding blanks ignored), the end of the input IDCANCEL; any other line asks
// again. With MB_OK it waits for one line ("Press Enter " as the prompt) only when
// standard input is a terminal, and answers IDOK. The window handle is not used (0).
int16_t MessageBox(HWND owner, LPCSTR text, LPCSTR caption, UINT style);

#define IDC_ARROW MAKEINTRESOURCE(32512)
#define IDC_WAIT MAKEINTRESOURCE(32514)

// The system cursor of that name (instance 0); 0 for an unknown one.
HCURSOR LoadCursor(HINSTANCE instance, LPCSTR cursor_name);
// Makes cursor the current one and returns the one it replaces (the arrow at first).
HCURSOR SetCursor(HCURSOR cursor);

}  // namespace winapi
