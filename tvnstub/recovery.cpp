// What a launcher does before anything else: an installation of an earlier run that
// ended in the middle (killed, or the power gone) is completed or taken back, by the
// reserved names of its files in the Windows directory, and the temporary folders such
// runs left are removed. Runs whose process still exists are left alone: they may be
// installing right now.
#include <string>
#include <vector>

#include "formats/ascii_case.h"
#include "tvnstub/installer.h"
#include "tvnstub/winapi/interrupts.h"

namespace tvnstub {

using namespace winapi;
using formats::ascii_upper;

namespace {

// Reads hex digits (1 to 8, the whole text): the number; false for any other text.
bool read_hex(const char* text, uint32_t& number) {
    number = 0;
    std::size_t digits = 0;
    for (; text[digits] != '\0'; ++digits) {
        const char c = ascii_upper(text[digits]);
        const bool decimal = c >= '0' && c <= '9';
        if (digits == 8 || (!decimal && (c < 'A' || c > 'F'))) return false;
        number = number << 4 | static_cast<uint32_t>(decimal ? c - '0' : c - 'A' + 10);
    }
    return digits > 0;
}

// Reads "<hex digits>.<extension>": the number (1 to 8 digits) and the extension
// (compared without regard to case). False for any other form.
bool read_id(const char* text, const char* extension, uint32_t& id) {
    const char* dot = text;
    while (*dot != '\0' && *dot != '.') ++dot;
    char digits[9] = {};
    const auto count = static_cast<std::size_t>(dot - text);
    if (*dot != '.' || count == 0 || count >= sizeof digits) return false;
    for (std::size_t i = 0; i < count; ++i) digits[i] = text[i];
    if (!read_hex(digits, id)) return false;
    std::size_t i = 0;
    for (; extension[i] != '\0'; ++i)
        if (ascii_upper(dot[1 + i]) != extension[i]) return false;
    return dot[1 + i] == '\0';
}

// A file name "TVN<id>.<one of the installation's extensions>": its id.
bool installation_file_id(const char* name, uint32_t& id) {
    const std::size_t prefix = sizeof reserved_prefix - 1;
    for (std::size_t i = 0; i < prefix; ++i)
        if (ascii_upper(name[i]) != reserved_prefix[i]) return false;
    for (const char* extension : {partial_tool_extension, partial_sig_extension, new_sig_extension,
                                  new_tool_extension, old_sig_extension})
        if (read_id(name + prefix, extension, id)) return true;
    return false;
}

// True when the run of that id has ended: no process has the id any more. This run's
// own id counts as ended too, since it has made nothing yet: what bears it is left by an
// earlier process that had the same id.
bool run_has_ended(uint32_t id) {
    if (id == GetCurrentProcessId()) return true;
    const HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, id);
    if (process != 0) {
        CloseHandle(process);
        return false;
    }
    return GetLastError() != ERROR_ACCESS_DENIED;
}

// The names of folder's entries that match pattern (folders only, or files only).
std::vector<std::string> entries(const std::string& folder, const char* pattern, bool folders) {
    std::vector<std::string> names;
    WIN32_FIND_DATA found{};
    const std::string search = folder + (folder.empty() || folder.back() == '\\' || folder.back() == '/' ? "" : "\\") +
                               pattern;
    HANDLE handle = FindFirstFile(search.c_str(), &found);
    if (handle == INVALID_HANDLE_VALUE) return names;
    do {
        const bool is_folder = (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
        if (is_folder == folders) names.emplace_back(found.cFileName);
    } while (FindNextFile(handle, &found));
    FindClose(handle);
    return names;
}

// True when a file (not a folder) of this user bears the name.
bool exists_file(const char* path) {
    WIN32_FIND_DATA found{};
    HANDLE handle = FindFirstFile(path, &found);
    if (handle == INVALID_HANDLE_VALUE) return false;
    FindClose(handle);
    return (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

// The files of the installation of run id: when both new pieces were whole (the tool
// bears its "ready" name), the new pair is completed; otherwise the old pair was never
// touched, and the new files go.
void recover_installation(const char* windows, const char* tool_path, uint32_t id) {
    char partial_tool[path_size] = {};
    char partial_sig[path_size] = {};
    char new_sig[path_size] = {};
    char new_tool[path_size] = {};
    char old_sig[path_size] = {};
    if (!reserved_name(windows, id, partial_tool_extension, partial_tool, path_size) ||
        !reserved_name(windows, id, partial_sig_extension, partial_sig, path_size) ||
        !reserved_name(windows, id, new_sig_extension, new_sig, path_size) ||
        !reserved_name(windows, id, new_tool_extension, new_tool, path_size) ||
        !reserved_name(windows, id, old_sig_extension, old_sig, path_size))
        return;
    const bool sig_parked = exists_file(old_sig);
    if (exists_file(new_tool)) {
        // The new companion may be in place already; the old one is parked under old_sig
        // while the pair goes in, and removed once the new pair stands.
        if (!exists_file(new_sig)) new_sig[0] = '\0';
        if (put_pair_in_place(tool_path, new_sig, new_tool, old_sig, sig_parked) && old_sig[0] != '\0')
            DeleteFile(old_sig);
    } else if (sig_parked) {
        // The tool went in last: only the parked old companion is left of a whole
        // installation.
        DeleteFile(old_sig);
    }
    // What is left was not put in place: the old pair stands without it.
    for (const char* name : {partial_tool, partial_sig, new_sig, new_tool}) {
        if (name[0] != '\0' && exists_file(name)) DeleteFile(name);
    }
}

void folder_part(const char* path, char* folder) {
    lstrcpyn(folder, path, static_cast<int16_t>(path_size));
    std::size_t cut = 0;
    for (std::size_t i = 0; folder[i] != '\0'; ++i)
        if (folder[i] == '\\' || folder[i] == '/') cut = i;
    folder[cut] = '\0';
}

// The temporary folders "TVNxxxx.TMP" of runs that have ended, found by their marks
// "TVNxxxx.TMP.<id>" beside them: the folder, its files and the mark go.
void remove_ended_temp_folders() {
    char temp[temp_name_size] = {};
    if (GetTempPath(static_cast<DWORD>(sizeof temp), temp) == 0) return;
    std::string temp_folder = temp;
    if (temp_folder.back() != '\\' && temp_folder.back() != '/') temp_folder += '\\';
    const std::string pattern = std::string(temp_prefix) + "*.TMP.*";
    for (const std::string& mark : entries(temp_folder, pattern.c_str(), false)) {
        const std::size_t dot = mark.find_last_of('.');
        uint32_t id = 0;
        if (!read_hex(mark.c_str() + dot + 1, id) || !run_has_ended(id)) continue;
        const std::string folder = temp_folder + mark.substr(0, dot);
        for (const std::string& file : entries(folder, "*", false)) DeleteFile((folder + "\\" + file).c_str());
        RemoveDirectory(folder.c_str());
        DeleteFile((temp_folder + mark).c_str());
    }
}

}  // namespace

void recover_earlier_installations(const char* tool_path) {
    char windows[path_size] = {};
    folder_part(tool_path, windows);
    // The ids of the runs whose files are there, each once.
    std::vector<uint32_t> ended;
    const std::string pattern = std::string(reserved_prefix) + "*.*";
    for (const std::string& name : entries(windows, pattern.c_str(), false)) {
        uint32_t id = 0;
        if (!installation_file_id(name.c_str(), id)) continue;
        bool known = false;
        for (uint32_t seen : ended) known = known || seen == id;
        if (!known && run_has_ended(id)) ended.push_back(id);
    }
    // The renames of a recovery, like an installation's, run to their end.
    hold_interruptions();
    for (uint32_t id : ended) recover_installation(windows, tool_path, id);
    release_interruptions();
    remove_ended_temp_folders();
}

}  // namespace tvnstub
