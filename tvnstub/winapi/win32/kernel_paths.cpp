// The KERNEL calls that take or give a path, through the system's wide calls: each path
// is converted once between the launcher's UTF-8 and UTF-16 (see wide_text.h).
#include <array>
#include <string>

#include "tvnstub/winapi/kernel.h"
#include "wide_text.h"

namespace winapi {

namespace {

// The wide form of path; empty with ERROR_INVALID_NAME set when it is no valid UTF-8
// (or empty itself).
std::wstring wide_path(LPCSTR path) {
    std::wstring wide;
    if (!to_wide(path, wide) || wide.empty()) {
        ::SetLastError(ERROR_INVALID_NAME);
        wide.clear();
    }
    return wide;
}

// A folder the system gives in UTF-16 (length characters of wide, or 0 when it could
// not be had) into buffer as UTF-8: its length, or 0 with an empty string.
UINT folder_into(const wchar_t* wide, DWORD length, LPSTR buffer, std::size_t size) {
    if (buffer == nullptr || size == 0) return 0;
    buffer[0] = '\0';
    if (length == 0) return 0;
    return static_cast<UINT>(to_utf8(wide, static_cast<int>(length), buffer, size));
}

}  // namespace

int GetModuleFileName(HINSTANCE instance, LPSTR buffer, int size) {
    if (buffer == nullptr || size <= 0) return 0;
    buffer[0] = '\0';
    std::array<wchar_t, 32768> path{};
    const DWORD length = ::GetModuleFileNameW(instance, path.data(), static_cast<DWORD>(path.size()));
    if (length >= path.size()) return 0;
    return static_cast<int>(folder_into(path.data(), length, buffer, static_cast<std::size_t>(size)));
}

DWORD GetTempPath(DWORD size, LPSTR buffer) {
    std::array<wchar_t, MAX_PATH + 1> path{};
    const DWORD length = ::GetTempPathW(static_cast<DWORD>(path.size()), path.data());
    return folder_into(path.data(), length < path.size() ? length : 0, buffer, size);
}

UINT GetWindowsDirectory(LPSTR buffer, UINT size) {
    std::array<wchar_t, MAX_PATH + 1> path{};
    const UINT length = ::GetWindowsDirectoryW(path.data(), static_cast<UINT>(path.size()));
    return folder_into(path.data(), length < path.size() ? length : 0, buffer, size);
}

HFILE CreateFile(LPCSTR path, DWORD access, DWORD share_mode, LPSECURITY_ATTRIBUTES security, DWORD creation,
                 DWORD attributes, HANDLE template_file) {
    const std::wstring wide = wide_path(path);
    if (wide.empty()) return HFILE_ERROR;
    const HANDLE file = ::CreateFileW(wide.c_str(), access, share_mode, security, creation, attributes, template_file);
    if (file == INVALID_HANDLE_VALUE) return HFILE_ERROR;
    // A file handle is the handle's value: Win32 handles fit in 32 bits.
    return static_cast<HFILE>(reinterpret_cast<intptr_t>(file));
}

BOOL MoveFileEx(LPCSTR existing, LPCSTR new_name, DWORD flags) {
    const std::wstring from = wide_path(existing);
    const std::wstring to = wide_path(new_name);
    if (from.empty() || to.empty()) return FALSE;
    return ::MoveFileExW(from.c_str(), to.c_str(), flags);
}

BOOL DeleteFile(LPCSTR path) {
    const std::wstring wide = wide_path(path);
    return !wide.empty() && ::DeleteFileW(wide.c_str());
}

BOOL CreateDirectory(LPCSTR path, LPSECURITY_ATTRIBUTES security) {
    const std::wstring wide = wide_path(path);
    return !wide.empty() && ::CreateDirectoryW(wide.c_str(), security);
}

BOOL RemoveDirectory(LPCSTR path) {
    const std::wstring wide = wide_path(path);
    return !wide.empty() && ::RemoveDirectoryW(wide.c_str());
}

}  // namespace winapi
