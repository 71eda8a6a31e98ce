// VER's calls through version.dll taken from System32 (see system_library.h).
#include "tvnstub/winapi/ver.h"

#include "system_library.h"

namespace winapi {

DWORD GetFileVersionInfoSize(LPCSTR path, DWORD* handle) {
    static const auto call = system_function<decltype(&::GetFileVersionInfoSizeA)>(L"version.dll", "GetFileVersionInfoSizeA");
    if (handle != nullptr) *handle = 0;
    return call != nullptr ? call(path, handle) : 0;
}

BOOL GetFileVersionInfo(LPCSTR path, DWORD handle, DWORD size, LPVOID block) {
    static const auto call = system_function<decltype(&::GetFileVersionInfoA)>(L"version.dll", "GetFileVersionInfoA");
    return call != nullptr ? call(path, handle, size, block) : FALSE;
}

BOOL VerQueryValue(const void* block, LPCSTR path, LPVOID* value, UINT* length) {
    static const auto call = system_function<decltype(&::VerQueryValueA)>(L"version.dll", "VerQueryValueA");
    return call != nullptr ? call(block, path, value, length) : FALSE;
}

}  // namespace winapi
