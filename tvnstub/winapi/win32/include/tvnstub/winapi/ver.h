// VER on Win32: the tool's VERSIONINFO resource read by version.dll's own calls, with
// version.dll loaded from System32 by the shims (win32/version_shim.cpp), never imported:
// an imported version.dll would be looked for beside the launcher first.
#pragma once

#include "tvnstub/winapi/kernel.h"

// After windows.h, which it builds on.
#include <winver.h>

#undef GetFileVersionInfoSize
#undef GetFileVersionInfo
#undef VerQueryValue

namespace winapi {

// GetFileVersionInfoSizeW and GetFileVersionInfoW of version.dll, for a path in UTF-8,
// and VerQueryValueA (the query and the value are plain ASCII); each fails (0) when
// version.dll cannot be had.
DWORD GetFileVersionInfoSize(LPCSTR path, DWORD* handle);
BOOL GetFileVersionInfo(LPCSTR path, DWORD handle, DWORD size, LPVOID block);
BOOL VerQueryValue(const void* block, LPCSTR path, LPVOID* value, UINT* length);

}  // namespace winapi
