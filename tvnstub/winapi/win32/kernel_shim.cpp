// The KERNEL calls that Win32 lacks or changed: the running-module check and resource
// access through the program file. The path-taking calls are in kernel_paths.cpp.
#include "tvnstub/winapi/kernel.h"

#include <tlhelp32.h>

#include <array>
#include <cstring>

namespace winapi {

const HINSTANCE winapi_instance = ::GetModuleHandleA(nullptr);

namespace {

// The user of a process's token; false when it cannot be read (another user's process,
// or one that has ended).
bool token_user(HANDLE process, std::array<BYTE, 256>& user) {
    HANDLE token = nullptr;
    if (!::OpenProcessToken(process, TOKEN_QUERY, &token)) return false;
    DWORD got = 0;
    const BOOL ok = ::GetTokenInformation(token, TokenUser, user.data(), static_cast<DWORD>(user.size()), &got);
    ::CloseHandle(token);
    return ok != 0;
}

bool same_user(DWORD process_id, std::array<BYTE, 256>& own) {
    HANDLE process = ::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, process_id);
    if (process == nullptr) return false;
    std::array<BYTE, 256> other{};
    const bool known = token_user(process, other);
    ::CloseHandle(process);
    if (!known) return false;
    const auto* own_user = reinterpret_cast<const TOKEN_USER*>(own.data());
    const auto* other_user = reinterpret_cast<const TOKEN_USER*>(other.data());
    return ::EqualSid(own_user->User.Sid, other_user->User.Sid) != 0;
}

// The length of a file name without its extension (the part before its last dot).
std::size_t stem_length(const char* name) {
    const char* dot = std::strrchr(name, '.');
    return dot != nullptr ? static_cast<std::size_t>(dot - name) : std::strlen(name);
}

}  // namespace

HMODULE GetModuleHandle(LPCSTR module_name) {
    if (module_name == nullptr) return nullptr;
    const std::size_t wanted = stem_length(module_name);
    std::array<BYTE, 256> own{};
    if (!token_user(::GetCurrentProcess(), own)) return nullptr;

    HANDLE snapshot = ::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE) return nullptr;
    PROCESSENTRY32 entry{};
    entry.dwSize = sizeof entry;
    const DWORD self = ::GetCurrentProcessId();
    DWORD found = 0;
    for (BOOL more = ::Process32First(snapshot, &entry); more && found == 0; more = ::Process32Next(snapshot, &entry)) {
        // szExeFile is the program file's name without its folder.
        const char* name = entry.szExeFile;
        if (entry.th32ProcessID != self && stem_length(name) == wanted &&
            ::CompareStringA(LOCALE_INVARIANT, NORM_IGNORECASE, name, static_cast<int>(wanted), module_name,
                             static_cast<int>(wanted)) == CSTR_EQUAL &&
            same_user(entry.th32ProcessID, own)) {
            found = entry.th32ProcessID;
        }
    }
    ::CloseHandle(snapshot);
    return found != 0 ? reinterpret_cast<HMODULE>(static_cast<uintptr_t>(found)) : nullptr;
}

namespace {

// The file position of an address inside the loaded image: the section that holds it,
// from the image's own section table, which mirrors the file's. False when no section's
// bytes in the file hold it.
bool file_position(HINSTANCE instance, const void* address, DWORD size, DWORD& position) {
    const auto* base = reinterpret_cast<const BYTE*>(instance);
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    if (dos->e_magic != IMAGE_DOS_SIGNATURE) return false;
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
    if (nt->Signature != IMAGE_NT_SIGNATURE) return false;
    const auto at = reinterpret_cast<uintptr_t>(address);
    const auto start = reinterpret_cast<uintptr_t>(base);
    if (at < start) return false;
    const uintptr_t rva = at - start;
    const IMAGE_SECTION_HEADER* section = IMAGE_FIRST_SECTION(nt);
    for (WORD i = 0; i < nt->FileHeader.NumberOfSections; ++i, ++section) {
        const uintptr_t offset = rva - section->VirtualAddress;
        if (rva >= section->VirtualAddress && offset < section->SizeOfRawData &&
            size <= section->SizeOfRawData - offset) {
            position = static_cast<DWORD>(section->PointerToRawData + offset);
            return true;
        }
    }
    return false;
}

}  // namespace

HFILE AccessResource(HINSTANCE instance, HRSRC resource) {
    if (resource == nullptr) return HFILE_ERROR;
    HGLOBAL loaded = ::LoadResource(instance, resource);
    const void* data = loaded != nullptr ? ::LockResource(loaded) : nullptr;
    DWORD position = 0;
    if (data == nullptr || !file_position(instance, data, ::SizeofResource(instance, resource), position) ||
        position > 0x7FFFFFFFu) {
        return HFILE_ERROR;
    }
    // The program's own file, by its path in UTF-16 as the system gives it.
    std::array<wchar_t, 32768> path{};
    const DWORD length = ::GetModuleFileNameW(instance, path.data(), static_cast<DWORD>(path.size()));
    if (length == 0 || length >= path.size()) return HFILE_ERROR;
    const HANDLE handle = ::CreateFileW(path.data(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                        nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return HFILE_ERROR;
    // A file handle is the handle's value: Win32 handles fit in 32 bits.
    const auto file = static_cast<HFILE>(reinterpret_cast<intptr_t>(handle));
    const auto offset = static_cast<LONG>(position);
    if (::_llseek(file, offset, 0) != offset) {
        ::_lclose(file);
        return HFILE_ERROR;
    }
    return file;
}

}  // namespace winapi
