// ShellExecute with the parameters as one argument and the program's folder as the
// working folder when no folder is given.
#include <new>
#include <string>

#include "tvnstub/winapi/shell.h"

namespace winapi {

std::string quote_argument(const char* argument) {
    try {
        std::string quoted = "\"";
        std::size_t backslashes = 0;
        for (const char* c = argument; *c != '\0'; ++c) {
            if (*c == '\\') {
                ++backslashes;
                continue;
            }
            // Backslashes before a quote are doubled, and the quote escaped; others stay.
            quoted.append(*c == '"' ? backslashes * 2 + 1 : backslashes, '\\');
            backslashes = 0;
            quoted += *c;
        }
        quoted.append(backslashes * 2, '\\');
        quoted += '"';
        return quoted;
    } catch (const std::bad_alloc&) {
        return std::string();
    }
}

namespace {

// SE_ERR_OOM, the shell's "out of memory".
const HINSTANCE out_of_memory = reinterpret_cast<HINSTANCE>(static_cast<INT_PTR>(8));

bool is_folder(LPCSTR path) {
    const DWORD attributes = ::GetFileAttributesA(path);
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

}  // namespace

HINSTANCE ShellExecute(HWND owner, LPCSTR verb, LPCSTR file, LPCSTR parameters, LPCSTR directory, int show) {
    try {
        std::string arguments;
        if (parameters != nullptr && *parameters != '\0') {
            arguments = quote_argument(parameters);
            if (arguments.empty()) return out_of_memory;
        }
        std::string folder;
        if (directory != nullptr && is_folder(directory)) {
            folder = directory;
        } else if (file != nullptr) {
            // The file's folder; a drive's root keeps its separator (C:\ rather than C:).
            folder = file;
            const std::size_t slash = folder.find_last_of("\\/");
            const bool drive_root = slash == 2 && folder[1] == ':';
            folder.erase(slash == std::string::npos ? 0 : drive_root ? slash + 1 : slash);
        }
        return ::ShellExecuteA(owner, verb, file, arguments.empty() ? nullptr : arguments.c_str(),
                               folder.empty() ? nullptr : folder.c_str(), show);
    } catch (const std::bad_alloc&) {
        return out_of_memory;
    }
}

}  // namespace winapi
