// The KERNEL calls that take or give a path, through the system's wide calls: each path
// is converted once between the launcher's UTF-8 and UTF-16 (see wide_text.h). Files in
// the way keep no read-only attribute from being replaced, and new folders are owner-only.
#include <array>
#include <string>

#include "tvnstub/winapi/kernel.h"
#include "wide_text.h"

// After windows.h, which they build on.
#include <sddl.h>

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

namespace {

// The attributes of a file (not a folder) that has the read-only attribute; 0 otherwise.
DWORD read_only_attributes(const std::wstring& path) {
    const DWORD attributes = ::GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return 0;
    return (attributes & FILE_ATTRIBUTE_READONLY) != 0 ? attributes : 0;
}

// Runs change (a replacement or removal of the file at path) with the file's read-only
// attribute cleared for it, and puts the attribute back when the change fails. Windows
// refuses to replace or delete a read-only file, which POSIX's rename and unlink do not
// look at: an old tool marked read-only would never be upgraded, and a companion moved
// aside would stay behind.
template <typename Change>
BOOL past_read_only(const std::wstring& path, Change change) {
    const DWORD attributes = read_only_attributes(path);
    if (attributes == 0) return change();
    if (!::SetFileAttributesW(path.c_str(), attributes & ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY))) return FALSE;
    if (change()) return TRUE;
    const DWORD error = ::GetLastError();
    ::SetFileAttributesW(path.c_str(), attributes);
    ::SetLastError(error);
    return FALSE;
}

// A folder of this user alone: its DACL, protected from the parent's, grants full access
// to the user of this process and to nobody else, and is inherited by what is made in it.
// Null (the parent's permissions, as CreateDirectory has by default) when it cannot be had.
struct owner_only {
    SECURITY_ATTRIBUTES attributes{};
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    owner_only() {
        HANDLE token = nullptr;
        if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token)) return;
        std::array<BYTE, 256> user{};
        DWORD got = 0;
        const BOOL known = ::GetTokenInformation(token, TokenUser, user.data(), static_cast<DWORD>(user.size()), &got);
        ::CloseHandle(token);
        LPWSTR sid = nullptr;
        if (!known || !::ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(user.data())->User.Sid, &sid)) return;
        const std::wstring dacl = std::wstring(L"D:P(A;OICI;FA;;;") + sid + L")";
        ::LocalFree(sid);
        if (!::ConvertStringSecurityDescriptorToSecurityDescriptorW(dacl.c_str(), SDDL_REVISION_1, &descriptor,
                                                                    nullptr))
            descriptor = nullptr;
        attributes.nLength = sizeof attributes;
        attributes.lpSecurityDescriptor = descriptor;
        attributes.bInheritHandle = FALSE;
    }
    owner_only(const owner_only&) = delete;
    owner_only& operator=(const owner_only&) = delete;
    ~owner_only() {
        if (descriptor != nullptr) ::LocalFree(descriptor);
    }
    LPSECURITY_ATTRIBUTES get() { return descriptor != nullptr ? &attributes : nullptr; }
};

}  // namespace

BOOL MoveFileEx(LPCSTR existing, LPCSTR new_name, DWORD flags) {
    const std::wstring from = wide_path(existing);
    const std::wstring to = wide_path(new_name);
    if (from.empty() || to.empty()) return FALSE;
    const auto move = [&]() { return ::MoveFileExW(from.c_str(), to.c_str(), flags); };
    return (flags & MOVEFILE_REPLACE_EXISTING) != 0 ? past_read_only(to, move) : move();
}

BOOL DeleteFile(LPCSTR path) {
    const std::wstring wide = wide_path(path);
    return !wide.empty() && past_read_only(wide, [&]() { return ::DeleteFileW(wide.c_str()); });
}

BOOL CreateDirectory(LPCSTR path, LPSECURITY_ATTRIBUTES security) {
    const std::wstring wide = wide_path(path);
    if (wide.empty()) return FALSE;
    // Folders the launcher makes (its private temporary folder, a missing Windows
    // directory) are its user's alone, as the POSIX layer makes them with mode 0700.
    owner_only own;
    return ::CreateDirectoryW(wide.c_str(), security != nullptr ? security : own.get());
}

BOOL RemoveDirectory(LPCSTR path) {
    const std::wstring wide = wide_path(path);
    return !wide.empty() && ::RemoveDirectoryW(wide.c_str());
}

}  // namespace winapi
