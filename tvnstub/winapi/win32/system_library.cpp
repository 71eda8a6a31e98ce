// Loading system DLLs from System32 only (see system_library.h).
#include "system_library.h"

#include <array>
#include <cwchar>

namespace winapi {

HMODULE system_library(const wchar_t* name) {
    std::array<wchar_t, MAX_PATH> path{};
    const UINT folder_length = ::GetSystemDirectoryW(path.data(), static_cast<UINT>(path.size()));
    const std::size_t name_length = std::wcslen(name);
    if (folder_length == 0 || folder_length + 1 + name_length >= path.size()) return nullptr;
    path[folder_length] = L'\\';
    std::wmemcpy(path.data() + folder_length + 1, name, name_length + 1);
    // The DLLs it needs in turn come from its own folder, System32, as well.
    return ::LoadLibraryExW(path.data(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
}

void restrict_dll_search() {
    // Looked up rather than imported: Windows 7 has the call only with an update, and a
    // launcher that imported it would not start there at all.
    using set_directories = BOOL(WINAPI*)(DWORD);
    const HMODULE kernel = ::GetModuleHandleW(L"kernel32.dll");
    const auto set = kernel == nullptr ? nullptr
                                       : reinterpret_cast<set_directories>(reinterpret_cast<void (*)()>(
                                             ::GetProcAddress(kernel, "SetDefaultDllDirectories")));
    if (set != nullptr) set(LOAD_LIBRARY_SEARCH_SYSTEM32);
}

}  // namespace winapi
