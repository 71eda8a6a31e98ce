// USER on Win32: message boxes and cursors are the real user32 calls (user32 is
// delay-loaded, from System32, after the launcher has restricted the DLL search).
#pragma once

#include "tvnstub/winapi/kernel.h"
