// LZEXPAND on Win32: lz32.dll's own calls, with lz32.dll loaded from System32 by the
// shims (win32/lzexpand_shim.cpp), never imported: an imported lz32.dll would be looked
// for beside the launcher first.
#pragma once

#include "tvnstub/winapi/kernel.h"

// Not <lzexpand.h>: its global LZInit, LZCopy and LZClose would be taken by calls
// meant for these (the launcher calls them unqualified inside namespace winapi).
namespace winapi {

// lz32's error results.
#define LZERROR_BADINHANDLE (-1)
#define LZERROR_BADOUTHANDLE (-2)
#define LZERROR_READ (-3)
#define LZERROR_WRITE (-4)
#define LZERROR_GLOBALLOC (-5)
#define LZERROR_UNKNOWNALG (-8)

// LZInit, LZCopy and LZClose of lz32.dll. Without lz32.dll, LZInit gives
// LZERROR_GLOBALLOC and takes nothing over, LZCopy LZERROR_BADINHANDLE.
HFILE LZInit(HFILE file);
LONG LZCopy(HFILE source, HFILE destination);
void LZClose(HFILE file);

}  // namespace winapi
