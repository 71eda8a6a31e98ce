// Handing the installation to a copy of the launcher with administrator rights (see
// tvnstub/winapi/rights.h).
#include "tvnstub/winapi/rights.h"

// After windows.h, which it builds on.
#include <shellapi.h>

#include <cwchar>
#include <new>
#include <string>

#include "wide_text.h"

namespace winapi {

namespace {

// True when this process holds administrator rights (its token is elevated).
bool is_elevated() {
    HANDLE token = nullptr;
    if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token)) return false;
    TOKEN_ELEVATION elevation{};
    DWORD got = 0;
    const BOOL ok = ::GetTokenInformation(token, TokenElevation, &elevation, sizeof elevation, &got);
    ::CloseHandle(token);
    return ok != 0 && elevation.TokenIsElevated != 0;
}

// The command line after the program's name, as it was given: the name ends at its
// closing quote when it begins with one, else at the first blank (the run-time
// library's rule for argv[0]).
const wchar_t* arguments_of(const wchar_t* line) {
    const wchar_t* at = line;
    if (*at == L'"') {
        ++at;
        while (*at != L'\0' && *at != L'"') ++at;
        if (*at == L'"') ++at;
    } else {
        while (*at != L'\0' && *at != L' ' && *at != L'\t') ++at;
    }
    while (*at == L' ' || *at == L'\t') ++at;
    return at;
}

bool starts_with_marker(const wchar_t* arguments) {
    const std::size_t length = std::wcslen(elevated_marker);
    const wchar_t after = std::wcsncmp(arguments, elevated_marker, length) == 0 ? arguments[length] : L'x';
    return after == L'\0' || after == L' ' || after == L'\t';
}

// True when the folder refuses a new file of this run with "access denied". The probe
// file is this process's own (its number in the name) and goes as it is closed, or as
// the process ends.
bool refuses_for_rights(const std::wstring& folder) {
    wchar_t name[24] = {};
    std::swprintf(name, sizeof name / sizeof name[0], L"\\TVP%08lX.TMP", ::GetCurrentProcessId());
    const std::wstring probe = folder + name;
    const HANDLE file = ::CreateFileW(probe.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                      FILE_ATTRIBUTE_TEMPORARY | FILE_ATTRIBUTE_HIDDEN | FILE_FLAG_DELETE_ON_CLOSE,
                                      nullptr);
    if (file != INVALID_HANDLE_VALUE) {
        ::CloseHandle(file);
        return false;
    }
    return ::GetLastError() == ERROR_ACCESS_DENIED;
}

// This program's own path; empty when it cannot be had.
std::wstring own_path() {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = ::GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (length == 0) return {};
        if (length < path.size()) {
            path.resize(length);
            return path;
        }
        if (path.size() >= 32768) return {};
        path.resize(path.size() * 2);
    }
}

std::wstring current_folder() {
    const DWORD size = ::GetCurrentDirectoryW(0, nullptr);
    if (size == 0) return {};
    std::wstring folder(size, L'\0');
    const DWORD length = ::GetCurrentDirectoryW(size, folder.data());
    folder.resize(length < size ? length : 0);
    return folder;
}

// Runs this program with the verb "runas" (the system asks for administrator rights),
// the marker and then this run's own arguments, in this run's folder; waits for it.
// False when it was not started (declined, or no such verb).
bool run_elevated(const wchar_t* arguments, DWORD& exit_code) {
    const std::wstring program = own_path();
    if (program.empty()) return false;
    std::wstring parameters = elevated_marker;
    if (*arguments != L'\0') parameters.append(L" ").append(arguments);
    const std::wstring folder = current_folder();

    SHELLEXECUTEINFOW request{};
    request.cbSize = sizeof request;
    // The process handle to wait on; no error box of the shell's (the launcher shows its
    // own).
    request.fMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_NOASYNC | SEE_MASK_FLAG_NO_UI;
    request.lpVerb = L"runas";
    request.lpFile = program.c_str();
    request.lpParameters = parameters.c_str();
    request.lpDirectory = folder.empty() ? nullptr : folder.c_str();
    request.nShow = SW_SHOWNORMAL;
    if (!::ShellExecuteExW(&request) || request.hProcess == nullptr) return false;
    ::WaitForSingleObject(request.hProcess, INFINITE);
    const BOOL known = ::GetExitCodeProcess(request.hProcess, &exit_code);
    ::CloseHandle(request.hProcess);
    if (!known) exit_code = 1;
    return true;
}

}  // namespace

int16_t hand_to_elevated_copy(LPCSTR file, int16_t* status) {
    try {
        std::wstring folder;
        if (!to_wide(file, folder)) return rights_held;
        const std::size_t slash = folder.find_last_of(L"\\/");
        if (slash == std::wstring::npos) return rights_held;
        folder.erase(slash);

        const wchar_t* arguments = arguments_of(::GetCommandLineW());
        if (starts_with_marker(arguments) || !refuses_for_rights(folder) || is_elevated()) return rights_held;
        DWORD exit_code = 1;
        if (!run_elevated(arguments, exit_code)) return rights_declined;
        if (status != nullptr) *status = exit_code == 0 ? 0 : 1;
        return rights_handed;
    } catch (const std::bad_alloc&) {
        return rights_held;
    }
}

}  // namespace winapi
