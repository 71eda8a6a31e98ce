// KERNEL on Win32: the real kernel32 calls under their Windows names, in namespace winapi
// as the launcher expects them, and our own versions of the few 16-bit calls that Win32
// lacks or changed (win32/kernel_shim.cpp):
//   AccessResource   does not exist: the resource is found in the program file through
//                    the image's section table and read from the file itself.
//   GetModuleHandle  sees only the calling process on Win32: here it asks whether any
//                    process of this user runs a program file of that name.
//   GetModuleFileName reports a path that does not fit by filling the buffer: here it
//                    gives 0 and an empty string, as the 16-bit call did.
//   GetTempPath      reports a folder that does not fit by the size it needs: here it
//                    gives 0 and an empty string.
//   CreateFile       gives a HANDLE on Win32: here the same handle as the file handle
//                    (HFILE) that _lread, _lwrite, _llseek, _lclose and LZInit take, as
//                    OpenFile's are.
// Paths: the launcher's text is UTF-8 (see win32/wide_text.h). Every call here that takes
// or gives a path (the ones above, GetWindowsDirectory, MoveFileEx, DeleteFile,
// CreateDirectory, RemoveDirectory) converts it once and calls the system's wide (...W)
// form, so that a path with any characters works whatever the ANSI code page
// (win32/kernel_paths.cpp).
//
// This header replaces tvnstub/winapi/kernel.h in the Windows build (its folder comes
// first on the include path). The build is without UNICODE: the other calls are the
// ...A forms, with texts of plain ASCII.
#pragma once

#ifdef UNICODE
#error "tvnstub is built without UNICODE: its texts are narrow strings (paths in UTF-8)"
#endif

#include <windows.h>

#include <cstdint>

// windows.h names the ANSI calls through macros; the shims take these names.
#undef CreateDirectory
#undef CreateFile
#undef DeleteFile
#undef FindFirstFile
#undef FindNextFile
#undef GetModuleFileName
#undef GetModuleHandle
#undef GetTempPath
#undef GetWindowsDirectory
#undef MoveFileEx
#undef RemoveDirectory

namespace winapi {

using ::BOOL;
using ::BYTE;
using ::DWORD;
using ::HANDLE;
using ::HCURSOR;
using ::HFILE;
using ::HINSTANCE;
using ::HLOCAL;
using ::HMODULE;
using ::HRSRC;
using ::HWND;
using ::LONG;
using ::LPCSTR;
using ::LPSTR;
using ::LPVOID;
using ::OFSTRUCT;
using ::UINT;
using ::WORD;

using ::_lclose;
using ::_llseek;
using ::_lread;
using ::_lwrite;
using ::LocalAlloc;
using ::LocalFree;

// The instance handle of the running program (its image base), as WinMain receives it.
extern const HINSTANCE winapi_instance;

// The full path of the module's file: its length, or 0 with an empty string (when size
// > 0) when it cannot be had or does not fit in size bytes with its terminating zero.
int GetModuleFileName(HINSTANCE instance, LPSTR buffer, int size);

// Non-zero while a process of this user, other than the calling one, runs a program file
// whose name, without its extension, is module_name (in any case; an extension given is
// not compared). The value only says "running"; it is no handle.
HMODULE GetModuleHandle(LPCSTR module_name);

// A read-only handle on the program's own file, positioned at the resource's first byte
// and readable on past its end; HFILE_ERROR on failure. Close it with _lclose.
HFILE AccessResource(HINSTANCE instance, HRSRC resource);

// This user's temporary folder, ending in "\\": its length, or 0 with an empty string
// (when size > 0) when it does not fit in size bytes with its zero.
DWORD GetTempPath(DWORD size, LPSTR buffer);

// CreateFileW, its handle as a file handle; HFILE_ERROR on failure (GetLastError says why).
HFILE CreateFile(LPCSTR path, DWORD access, DWORD share_mode, LPSECURITY_ATTRIBUTES security, DWORD creation,
                 DWORD attributes, HANDLE template_file);

// The Windows directory: its length, or 0 with an empty string (when size > 0) when it
// does not fit in size bytes with its zero.
UINT GetWindowsDirectory(LPSTR buffer, UINT size);

// MoveFileExW, DeleteFileW, CreateDirectoryW and RemoveDirectoryW; a path that is no
// valid UTF-8 fails with ERROR_INVALID_NAME. A read-only file is replaced (with
// MOVEFILE_REPLACE_EXISTING) or deleted as any other, as on POSIX: its attribute is
// cleared first, and put back when that fails. A folder made without a security
// descriptor is its user's alone (full access for the process's user, nobody else).
BOOL MoveFileEx(LPCSTR existing, LPCSTR new_name, DWORD flags);
BOOL DeleteFile(LPCSTR path);
BOOL CreateDirectory(LPCSTR path, LPSECURITY_ATTRIBUTES security);
BOOL RemoveDirectory(LPCSTR path);

// FindFirstFileW and FindNextFileW (win32/find_shim.cpp): the pattern converted from
// UTF-8, each name found given back in UTF-8 in cFileName; a name that does not fit its
// MAX_PATH bytes is passed over, as the POSIX layer passes over one. FindClose is the
// system's.
HANDLE FindFirstFile(LPCSTR pattern, WIN32_FIND_DATAA* found);
BOOL FindNextFile(HANDLE search, WIN32_FIND_DATAA* found);

}  // namespace winapi
