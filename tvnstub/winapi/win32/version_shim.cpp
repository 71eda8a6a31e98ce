// VER's calls through version.dll taken from System32 (see system_library.h).
#include "tvnstub/winapi/ver.h"

#include <string>

#include "system_library.h"
#include "wide_text.h"

namespace winapi {

// The file by its path in UTF-16 (see wide_text.h); the block the wide calls fill is the
// one VerQueryValueA reads as well.
DWORD GetFileVersionInfoSize(LPCSTR path, DWORD* handle) {
    static const auto call = system_function<decltype(&::GetFileVersionInfoSizeW)>(L"version.dll", "GetFileVersionInfoSizeW");
    if (handle != nullptr) *handle = 0;
    std::wstring wide;
    if (call == nullptr || !to_wide(path, wide)) return 0;
    return call(wide.c_str(), handle);
}

BOOL GetFileVersionInfo(LPCSTR path, DWORD handle, DWORD size, LPVOID block) {
    static const auto call = system_function<decltype(&::GetFileVersionInfoW)>(L"version.dll", "GetFileVersionInfoW");
    std::wstring wide;
    if (call == nullptr || !to_wide(path, wide)) return FALSE;
    return call(wide.c_str(), handle, size, block);
}

BOOL VerQueryValue(const void* block, LPCSTR path, LPVOID* value, UINT* length) {
    static const auto call = system_function<decltype(&::VerQueryValueA)>(L"version.dll", "VerQueryValueA");
    return call != nullptr ? call(block, path, value, length) : FALSE;
}

}  // namespace winapi
