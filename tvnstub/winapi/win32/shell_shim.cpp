// ShellExecute with the parameters as one argument and the program's folder as the
// working folder when no folder is given, through ShellExecuteW.
#include <new>
#include <string>

#include "tvnstub/winapi/shell.h"
#include "wide_text.h"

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

// Shell error numbers of ShellExecute: "file not found" stands for a name that is no
// valid UTF-8 (no file can bear it).
const HINSTANCE file_not_found = reinterpret_cast<HINSTANCE>(static_cast<INT_PTR>(2));

bool is_folder(const std::wstring& path) {
    const DWORD attributes = ::GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// text (UTF-8, or none) in UTF-16; false when it is no valid UTF-8.
bool wide_or_none(LPCSTR text, std::wstring& wide) {
    wide.clear();
    return text == nullptr || to_wide(text, wide);
}

}  // namespace

HINSTANCE ShellExecute(HWND owner, LPCSTR verb, LPCSTR file, LPCSTR parameters, LPCSTR directory, int show) {
    try {
        std::string arguments;
        if (parameters != nullptr && *parameters != '\0') {
            arguments = quote_argument(parameters);
            if (arguments.empty()) return out_of_memory;
        }
        // Every text in UTF-16 for ShellExecuteW, so that the program and its parameter
        // arrive exactly, whatever their characters.
        std::wstring wide_verb, wide_file, wide_arguments, wide_directory;
        if (!wide_or_none(verb, wide_verb) || !wide_or_none(file, wide_file) ||
            !wide_or_none(arguments.c_str(), wide_arguments) || !wide_or_none(directory, wide_directory))
            return file_not_found;
        std::wstring folder;
        if (directory != nullptr && is_folder(wide_directory)) {
            folder = wide_directory;
        } else if (file != nullptr) {
            // The file's folder; a drive's root keeps its separator (C:\ rather than C:).
            folder = wide_file;
            const std::size_t slash = folder.find_last_of(L"\\/");
            const bool drive_root = slash == 2 && folder[1] == L':';
            folder.erase(slash == std::wstring::npos ? 0 : drive_root ? slash + 1 : slash);
        }
        return ::ShellExecuteW(owner, verb != nullptr ? wide_verb.c_str() : nullptr,
                               file != nullptr ? wide_file.c_str() : nullptr,
                               arguments.empty() ? nullptr : wide_arguments.c_str(),
                               folder.empty() ? nullptr : folder.c_str(), show);
    } catch (const std::bad_alloc&) {
        return out_of_memory;
    }
}

}  // namespace winapi
