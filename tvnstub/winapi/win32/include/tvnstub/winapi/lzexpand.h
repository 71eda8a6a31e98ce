// LZEXPAND on Win32: LZCopy and LZClose are the real lz32 calls. LZOpenFile keeps file
// names in the 128-byte open-file record and refuses longer ones: the shim opens the
// file by its full path (up to MAX_PATH) and hands it to LZInit (win32/lzexpand_shim.cpp).
#pragma once


#include "tvnstub/winapi/kernel.h"

// After windows.h, which it builds on.
#include <lzexpand.h>

#undef LZOpenFile

namespace winapi {

using ::LZClose;
using ::LZCopy;

// OF_READ: the file opened for reading, as an LZ handle (expanding an SZDD file);
// OF_CREATE: the file created or truncated for writing. The handle, or a negative
// LZERROR value. The record is not filled in.
HFILE LZOpenFile(LPSTR path, OFSTRUCT* record, WORD style);

}  // namespace winapi
