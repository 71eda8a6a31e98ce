// KERNEL: the Windows module and directory paths, resources, files, temporary files,
// local memory and strings that the launcher uses, with their Windows names, for a
// program written as for Windows 3.1 and run here.
//
// Widths are those of the 16-bit system: int is int16_t, UINT and WORD are uint16_t,
// LONG is int32_t, DWORD uint32_t. Handles are 16-bit numbers; 0 means "none".
// Everything lives in namespace winapi (a program brings it in with
// `using namespace winapi;`); the constants are macros, as on Windows.
//
// Paths: every call that touches the file system turns "\" into "/" first, and when
// the exact name does not exist it looks each part up in its folder without regard to
// case, so "Tolvane.EXE" finds "Tolvane.exe". No call writes past the size it is given.
#pragma once

#include <cstdint>

namespace winapi {

typedef uint8_t BYTE;
typedef uint16_t WORD;
typedef uint32_t DWORD;
typedef int32_t LONG;
typedef uint16_t UINT;
typedef int16_t BOOL;
typedef char* LPSTR;
typedef const char* LPCSTR;
typedef void* LPVOID;

typedef uint16_t HANDLE;
typedef HANDLE HINSTANCE;
typedef HANDLE HMODULE;
typedef HANDLE HRSRC;
typedef HANDLE HWND;
typedef HANDLE HCURSOR;
// A local block is used as the memory it names (a fixed block), so its handle is its address.
typedef void* HLOCAL;
// A file handle: never 0 for an open file, HFILE_ERROR (-1) for a failure.
typedef int16_t HFILE;

#define HFILE_ERROR (static_cast<::winapi::HFILE>(-1))

// A resource named by number rather than by string, as FindResource takes it.
#define MAKEINTRESOURCE(id) (reinterpret_cast<::winapi::LPCSTR>(static_cast<::std::uintptr_t>(static_cast<::winapi::WORD>(id))))
#define RT_RCDATA MAKEINTRESOURCE(10)

// The instance handle the system gives to WinMain: the running program itself. A POSIX
// main passes this value on; FindResource and GetModuleFileName accept it (and 0).
extern const HINSTANCE winapi_instance;

// --- module and directory paths

// The full path of the running program's file. Returns its length, or 0 (with an empty
// string when size > 0) when it cannot be found or does not fit in size bytes with its
// terminating zero.
int16_t GetModuleFileName(HINSTANCE instance, LPSTR buffer, int16_t size);

// The Windows directory: the environment variable WINDIR when it is set and not empty,
// otherwise the per-user folder $XDG_DATA_HOME/tvnstub/windows (or
// $HOME/.local/share/tvnstub/windows). It is only named here, never made: the folder
// need not exist. No trailing "/" (except for "/" itself). Returns its length, or 0 with
// an empty string when it does not fit.
UINT GetWindowsDirectory(LPSTR buffer, UINT size);

// The loaded module of that name (the program file's name without its extension, in any
// case; a name given with an extension is compared without it). Non-zero while a running
// process of the same user, other than the calling one, has a program file of that name;
// else 0. The caller itself is never its own module here, whatever its file is named,
// and another user's programs are not seen.
HMODULE GetModuleHandle(LPCSTR module_name);

// --- strings (unbounded, as on Windows: the caller makes sure the result fits;
// lstrcpyn copies at most size - 1 characters and always ends the copy with a zero)

LPSTR lstrcat(LPSTR destination, LPCSTR source);
int16_t lstrlen(LPCSTR text);  // saturates at 32767
LPSTR lstrcpy(LPSTR destination, LPCSTR source);
LPSTR lstrcpyn(LPSTR destination, LPCSTR source, int16_t size);

// --- local memory

#define LMEM_ZEROINIT 0x0040

// A fixed block of size bytes (zero-filled with LMEM_ZEROINIT); 0 when none is left.
// LocalFree returns 0 on success, the handle on failure.
HLOCAL LocalAlloc(UINT flags, UINT size);
HLOCAL LocalFree(HLOCAL block);

// --- resources of the program's own file

// The resource of that name and type (strings compared without regard to case; a number
// given by MAKEINTRESOURCE, or a string "#10"); 0 when the file has no such resource.
HRSRC FindResource(HINSTANCE instance, LPCSTR name, LPCSTR type);

// Opens the program's own file read-only, positioned at the resource's first byte.
// The handle is read on from there without bound by the resource's size (it is the
// whole file); -1 on failure. Close it with _lclose.
int16_t AccessResource(HINSTANCE instance, HRSRC resource);

// --- files

// Reads up to count bytes: the number read (0 at the end of the file), HFILE_ERROR as
// UINT (0xFFFF) on failure.
UINT _lread(HFILE file, LPVOID buffer, UINT count);
// Writes count bytes: the number written, 0xFFFF on failure.
UINT _lwrite(HFILE file, const void* buffer, UINT count);
// Moves to offset from origin (0 the start, 1 the current position, 2 the end); the new
// position, or -1.
LONG _llseek(HFILE file, LONG offset, int16_t origin);
// 0 on success, HFILE_ERROR on failure.
HFILE _lclose(HFILE file);

#define OFS_MAXPATHNAME 128
// The open-file record: OpenFile fills in the full path (at most 127 characters,
// longer paths are cut) and the error number of a failure.
struct OFSTRUCT {
    BYTE cBytes;                       // size of the record
    BYTE fFixedDisk;                   // non-zero: the file is on a fixed disk
    UINT nErrCode;                     // the Windows error number of a failed open (2, 3, 5, ...)
    BYTE reserved[4];
    char szPathName[OFS_MAXPATHNAME];  // the full path as opened
};

#define OF_READ 0x0000
#define OF_DELETE 0x0200
#define OF_CREATE 0x1000

// OF_READ opens an existing file for reading; OF_CREATE creates or truncates a file for
// reading and writing (a program file, named *.EXE, *.COM or *.BAT, is made startable);
// OF_DELETE deletes a file and returns 1. HFILE_ERROR on failure, never 0 on success.
HFILE OpenFile(LPCSTR path, OFSTRUCT* record, UINT style);

// Makes a new empty file, prefix (its first three characters, e.g. "TVN") + four hex digits + ".TMP" in the temporary directory
// (TMPDIR, else /tmp), exclusively and readable and writable by its owner only, and
// writes its full path into buffer. Drive and unique number 0 ask for the default
// temporary drive and a number chosen here. A name never takes more than
// TEMP_NAME_LIMIT bytes with its zero (callers give 100 bytes); a longer temporary
// directory is a failure. Returns the unique number used, 0 on failure (empty string).
#define TEMP_NAME_LIMIT 100
UINT GetTempFileName(BYTE drive, LPCSTR prefix, UINT unique, LPSTR buffer);

// --- the calls with which a file is replaced whole (as in the 32-bit KERNEL)
//
// Each of them sets the number GetLastError gives back when it fails.

#define GENERIC_READ 0x80000000u
#define GENERIC_WRITE 0x40000000u
#define CREATE_NEW 1
#define FILE_ATTRIBUTE_NORMAL 0x00000080u
#define MOVEFILE_REPLACE_EXISTING 0x00000001u

#define ERROR_FILE_NOT_FOUND 2
#define ERROR_PATH_NOT_FOUND 3
#define ERROR_ACCESS_DENIED 5
#define ERROR_NOT_ENOUGH_MEMORY 8
#define ERROR_FILE_EXISTS 80
#define ERROR_ALREADY_EXISTS 183

// The error number of the last of these calls that failed (ERROR_FILE_EXISTS,
// ERROR_ALREADY_EXISTS, ERROR_PATH_NOT_FOUND, ...).
DWORD GetLastError();

// With CREATE_NEW (the only creation asked for here): makes a new file at path and opens
// it for the access asked (GENERIC_READ, GENERIC_WRITE or both); fails with
// ERROR_FILE_EXISTS when anything at all bears the name, a link, a dangling link or a
// folder included, which is never followed or opened. Share mode, security and template
// are not used (0). The handle is a file handle for _lread, _lwrite, _llseek, _lclose and
// LZInit; HFILE_ERROR on failure.
HFILE CreateFile(LPCSTR path, DWORD access, DWORD share_mode, LPVOID security, DWORD creation, DWORD attributes,
                 HANDLE template_file);

// Renames existing to new_name in one step, in the same folder or file system. With
// MOVEFILE_REPLACE_EXISTING an existing file at new_name is replaced (a link there is
// replaced itself, never followed; a folder is not replaced: ERROR_ACCESS_DENIED): a
// program that opens new_name finds either the old file or the new one, whole. Without
// it, an existing new_name is ERROR_ALREADY_EXISTS. A file that comes to bear a program's
// name (*.EXE, *.COM, *.BAT) is made startable, as OpenFile's OF_CREATE makes one.
// Non-zero on success.
BOOL MoveFileEx(LPCSTR existing, LPCSTR new_name, DWORD flags);

// Deletes the file (a link itself, not what it names). Non-zero on success.
BOOL DeleteFile(LPCSTR path);

// Makes a new folder that only its owner can read, write and search; ERROR_ALREADY_EXISTS
// when anything bears the name. Security is not used (0). Non-zero on success.
BOOL CreateDirectory(LPCSTR path, LPVOID security);

// Removes an empty folder. Non-zero on success.
BOOL RemoveDirectory(LPCSTR path);

// The temporary directory (TMPDIR, else /tmp), ending in "/". Returns its length, or 0
// with an empty string when it does not fit in size bytes with its zero.
DWORD GetTempPath(DWORD size, LPSTR buffer);

// Milliseconds since some fixed moment: a number that differs from one run to the next.
DWORD GetTickCount();

// --- finding files and asking after processes (as in the 32-bit KERNEL), with which a
// launcher finds what its own earlier runs left behind

#define MAX_PATH 260
#define FALSE 0
#define TRUE 1
#define INVALID_HANDLE_VALUE (static_cast<::winapi::HANDLE>(0xFFFF))
#define FILE_ATTRIBUTE_DIRECTORY 0x00000010u
#define PROCESS_QUERY_LIMITED_INFORMATION 0x1000u

// One entry found: its attributes (FILE_ATTRIBUTE_DIRECTORY for a folder) and its name
// without its folder.
struct WIN32_FIND_DATA {
    DWORD dwFileAttributes;
    char cFileName[MAX_PATH];
};

// The first entry of a folder whose name matches the pattern after the path's last "\" or "/"
// ("*" any run of characters, "?" any one; letters without regard to case). "." and
// "..", names that do not fit cFileName, and entries another user owns are not found:
// another user's files are not seen, as another user's temporary folder is not seen on
// Windows. A search handle for FindNextFile and FindClose, or INVALID_HANDLE_VALUE
// (ERROR_FILE_NOT_FOUND when nothing matches). At most four searches are open at once.
HANDLE FindFirstFile(LPCSTR pattern, WIN32_FIND_DATA* found);
// The next matching entry; 0 when there is none.
BOOL FindNextFile(HANDLE search, WIN32_FIND_DATA* found);
BOOL FindClose(HANDLE search);

// This process's id.
DWORD GetCurrentProcessId();

// Non-zero while a process of that id exists (whoever runs it); 0, with
// ERROR_INVALID_PARAMETER, when none does, or ERROR_ACCESS_DENIED for a process of
// another user. Access and inherit are not used. Close the answer with CloseHandle.
HANDLE OpenProcess(DWORD access, BOOL inherit, DWORD process_id);
BOOL CloseHandle(HANDLE handle);

#define ERROR_INVALID_PARAMETER 87

}  // namespace winapi
