// Makes a folder through the launcher's own CreateDirectory shim and records its
// permissions as the system reads them back, for the launcher's tests under Wine:
//   tvnstub_folder_probe RECORD FOLDER
// RECORD then holds
//   made <1 or 0>
//   user <the string SID of this process's user>
//   dacl <the folder's DACL in SDDL>
#include <windows.h>
// After windows.h, which it builds on.
#include <sddl.h>

#include <array>
#include <cstdio>
#include <string>
#include <vector>

#include "tvnstub/winapi/kernel.h"

namespace {

std::string utf8(const wchar_t* text) {
    const int size = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    std::string out(size > 0 ? static_cast<std::size_t>(size) : 1u, '\0');
    if (size > 0) WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), size, nullptr, nullptr);
    out.pop_back();
    return out;
}

std::string own_user() {
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return "?";
    std::array<BYTE, 256> user{};
    DWORD got = 0;
    const BOOL known = GetTokenInformation(token, TokenUser, user.data(), static_cast<DWORD>(user.size()), &got);
    CloseHandle(token);
    LPWSTR sid = nullptr;
    if (!known || !ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(user.data())->User.Sid, &sid)) return "?";
    const std::string text = utf8(sid);
    LocalFree(sid);
    return text;
}

std::string folder_dacl(const char* folder) {
    const int size = MultiByteToWideChar(CP_UTF8, 0, folder, -1, nullptr, 0);
    std::vector<wchar_t> wide(size > 0 ? static_cast<std::size_t>(size) : 1u, L'\0');
    MultiByteToWideChar(CP_UTF8, 0, folder, -1, wide.data(), size);
    DWORD needed = 0;
    GetFileSecurityW(wide.data(), DACL_SECURITY_INFORMATION, nullptr, 0, &needed);
    std::vector<BYTE> descriptor(needed);
    if (needed == 0 || !GetFileSecurityW(wide.data(), DACL_SECURITY_INFORMATION, descriptor.data(), needed, &needed))
        return "?";
    LPWSTR text = nullptr;
    if (!ConvertSecurityDescriptorToStringSecurityDescriptorW(descriptor.data(), SDDL_REVISION_1,
                                                              DACL_SECURITY_INFORMATION, &text, nullptr))
        return "?";
    const std::string dacl = utf8(text);
    LocalFree(text);
    return dacl;
}

}  // namespace

int main(int argc, char* argv[]) {
    if (argc != 3) return 2;
    std::FILE* record = std::fopen(argv[1], "wb");
    if (record == nullptr) return 2;
    const BOOL made = winapi::CreateDirectory(argv[2], nullptr);
    std::fprintf(record, "made %d\nuser %s\ndacl %s\n", made ? 1 : 0, own_user().c_str(), folder_dacl(argv[2]).c_str());
    std::fclose(record);
    return 0;
}
