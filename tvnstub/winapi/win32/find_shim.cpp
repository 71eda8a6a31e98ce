// Finding the entries of a folder with the wide calls, so that a folder or name with any
// characters is found: the pattern in UTF-8 goes in, the names come back in UTF-8.
#include "tvnstub/winapi/kernel.h"
#include "tvnstub/winapi/win32/wide_text.h"

#include <string>

namespace winapi {

namespace {

// The wide entry into the narrow record: its attributes and its name in UTF-8; false
// when the name does not fit cFileName.
bool take(const WIN32_FIND_DATAW& wide, WIN32_FIND_DATAA* found) {
    *found = WIN32_FIND_DATAA{};
    found->dwFileAttributes = wide.dwFileAttributes;
    return to_utf8(wide.cFileName, -1, found->cFileName, sizeof found->cFileName) > 0;
}

}  // namespace

HANDLE FindFirstFile(LPCSTR pattern, WIN32_FIND_DATAA* found) {
    std::wstring wide;
    if (pattern == nullptr || found == nullptr || !to_wide(pattern, wide)) {
        ::SetLastError(ERROR_INVALID_NAME);
        return INVALID_HANDLE_VALUE;
    }
    WIN32_FIND_DATAW entry{};
    const HANDLE search = ::FindFirstFileW(wide.c_str(), &entry);
    if (search == INVALID_HANDLE_VALUE) return search;
    if (take(entry, found) || FindNextFile(search, found)) return search;
    ::FindClose(search);
    ::SetLastError(ERROR_FILE_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
}

BOOL FindNextFile(HANDLE search, WIN32_FIND_DATAA* found) {
    WIN32_FIND_DATAW entry{};
    while (::FindNextFileW(search, &entry)) {
        if (take(entry, found)) return TRUE;
    }
    return FALSE;
}

}  // namespace winapi
