// Runs the launcher and answers its message boxes, for the launcher's tests under Wine:
//   tvnstub_boxes RECORD ANSWERS [--running TOOL HELD] [--limited] [--temp FOLDER] [--move-away]
//                 LAUNCHER [ARGUMENT...]
// ANSWERS names the button to press in each box in turn ("OK", "Cancel", comma-separated;
// "-" for none; "CloseOK" ends the running tool first, then presses OK); a box beyond
// them gets "OK". With --running, TOOL is started first with
// TVNSTUB_TOOL_HOLD=60 and TVNSTUB_TOOL_RECORD=HELD, and the launcher only once TOOL has
// written HELD; it is ended after the launcher. With --limited the launcher runs with
// the limited token linked to this program's (a user without administrator rights, as
// under UAC), with --temp its TEMP and TMP are FOLDER (the arguments are UTF-8: this
// program runs with the UTF-8 code page); with --move-away the launcher's file is renamed
// (to LAUNCHER.moved) as soon as the launcher runs, so that it cannot start itself again.
// Each ARGUMENT goes to the launcher in quotes, escaped as the run-time
// library reads them. The boxes of the launcher and of every process it started are
// answered.
// RECORD then holds one block per box and the launcher's exit code:
//   box
//   caption <the box's caption>
//   text <the text of its static control, "\" as "\\", line ends as "\n">
//   buttons <the buttons' texts without "&", by single spaces>
//   pressed <the button pressed>
//   owner <"launcher", or the program file name of the process that showed it>
//   end
//   process <program file name> <elevated: 0 or 1>   (the launcher, then each process it
//                                                       started and theirs, as seen)
//   exit <code>               (or "timeout" when it ran longer than 60 seconds)
#include <windows.h>
// After windows.h, which it builds on.
#include <tlhelp32.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

struct box_window {
    HWND window = nullptr;
    std::string caption, text;
    std::vector<std::pair<std::string, HWND>> buttons;
};

std::string window_text(HWND window) {
    char text[2048] = {};
    GetWindowTextA(window, text, static_cast<int>(sizeof text));
    return text;
}

std::string class_name(HWND window) {
    char name[64] = {};
    GetClassNameA(window, name, static_cast<int>(sizeof name));
    return name;
}

std::string without_ampersands(const std::string& text) {
    std::string plain;
    for (char c : text)
        if (c != '&') plain += c;
    return plain;
}

BOOL CALLBACK add_child(HWND child, LPARAM data) {
    auto& box = *reinterpret_cast<box_window*>(data);
    const std::string kind = class_name(child);
    if (kind == "Static") {
        const std::string text = window_text(child);
        if (!text.empty()) box.text = text;
    } else if (kind == "Button") {
        box.buttons.emplace_back(without_ampersands(window_text(child)), child);
    }
    return TRUE;
}

// The launcher and the processes it started, and theirs: their ids, and each one's
// program file name and elevation as first seen.
struct family {
    std::vector<DWORD> ids;
    std::vector<std::string> lines;
    bool has(DWORD id) const {
        for (DWORD known : ids)
            if (known == id) return true;
        return false;
    }
};

bool is_elevated(DWORD process_id) {
    HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, process_id);
    if (process == nullptr) return false;
    HANDLE token = nullptr;
    TOKEN_ELEVATION elevation{};
    DWORD got = 0;
    const bool elevated = OpenProcessToken(process, TOKEN_QUERY, &token) &&
                          GetTokenInformation(token, TokenElevation, &elevation, sizeof elevation, &got) &&
                          elevation.TokenIsElevated != 0;
    if (token != nullptr) CloseHandle(token);
    CloseHandle(process);
    return elevated;
}

// Adds the processes started by known ones since the last look.
void look_for_children(family& f) {
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE) return;
    PROCESSENTRY32 entry{};
    entry.dwSize = sizeof entry;
    for (BOOL more = Process32First(snapshot, &entry); more; more = Process32Next(snapshot, &entry)) {
        if (f.has(entry.th32ProcessID) || !f.has(entry.th32ParentProcessID)) continue;
        f.ids.push_back(entry.th32ProcessID);
        f.lines.push_back(std::string("process ") + entry.szExeFile + " " +
                          (is_elevated(entry.th32ProcessID) ? "1" : "0"));
    }
    CloseHandle(snapshot);
}

std::string process_name(DWORD process_id) {
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    std::string name = "?";
    if (snapshot == INVALID_HANDLE_VALUE) return name;
    PROCESSENTRY32 entry{};
    entry.dwSize = sizeof entry;
    for (BOOL more = Process32First(snapshot, &entry); more; more = Process32Next(snapshot, &entry))
        if (entry.th32ProcessID == process_id) name = entry.szExeFile;
    CloseHandle(snapshot);
    return name;
}

struct search {
    const family* processes;
    HWND found;
    DWORD owner;
};

BOOL CALLBACK find_box(HWND window, LPARAM data) {
    auto& s = *reinterpret_cast<search*>(data);
    DWORD owner = 0;
    GetWindowThreadProcessId(window, &owner);
    if (s.processes->has(owner) && IsWindowVisible(window) && class_name(window) == "#32770") {
        s.found = window;
        s.owner = owner;
        return FALSE;
    }
    return TRUE;
}

std::string escaped(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '\\') out += "\\\\";
        else if (c == '\n') out += "\\n";
        else out += c;
    }
    return out;
}

std::vector<std::string> split(const std::string& list) {
    std::vector<std::string> items;
    if (list == "-") return items;
    std::size_t start = 0;
    for (;;) {
        const std::size_t comma = list.find(',', start);
        items.push_back(list.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
        if (comma == std::string::npos) return items;
        start = comma + 1;
    }
}

// Starts command_line, with the limited token linked to this program's when limited.
bool start(const std::string& command_line, PROCESS_INFORMATION& process, bool limited = false) {
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    std::vector<char> line(command_line.begin(), command_line.end());
    line.push_back('\0');
    if (!limited)
        return CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process) != 0;
    HANDLE own = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &own)) return false;
    TOKEN_LINKED_TOKEN linked{};
    DWORD got = 0;
    const bool have_linked = GetTokenInformation(own, TokenLinkedToken, &linked, sizeof linked, &got) != 0;
    CloseHandle(own);
    if (!have_linked) return false;
    HANDLE primary = nullptr;
    const bool duplicated =
        DuplicateTokenEx(linked.LinkedToken, MAXIMUM_ALLOWED, nullptr, SecurityImpersonation, TokenPrimary, &primary) != 0;
    CloseHandle(linked.LinkedToken);
    if (!duplicated) return false;
    const bool started = CreateProcessAsUserA(primary, nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr,
                                              nullptr, &startup, &process) != 0;
    CloseHandle(primary);
    return started;
}

// An argument in quotes: a quote becomes \", and the backslashes before a quote or the
// closing quote are doubled.
std::string quoted(const std::string& argument) {
    std::string out = "\"";
    std::size_t backslashes = 0;
    for (char c : argument) {
        if (c == '\\') {
            ++backslashes;
        } else {
            out.append(c == '"' ? 2 * backslashes + 1 : backslashes, '\\');
            out += c;
            backslashes = 0;
        }
    }
    return out + std::string(2 * backslashes, '\\') + "\"";
}

bool exists(const char* path) { return GetFileAttributesA(path) != INVALID_FILE_ATTRIBUTES; }

}  // namespace

int main(int argc, char* argv[]) {
    if (argc < 4) return 2;
    std::FILE* record = std::fopen(argv[1], "wb");
    if (record == nullptr) return 2;
    const std::vector<std::string> answers = split(argv[2]);
    int next = 3;

    PROCESS_INFORMATION running{};
    bool have_running = false;
    if (std::string(argv[next]) == "--running" && argc >= next + 4) {
        const char* held = argv[next + 2];
        SetEnvironmentVariableA("TVNSTUB_TOOL_HOLD", "60");
        std::string saved(32768, '\0');
        const DWORD saved_length = GetEnvironmentVariableA("TVNSTUB_TOOL_RECORD", saved.data(), 32768);
        SetEnvironmentVariableA("TVNSTUB_TOOL_RECORD", held);
        have_running = start(std::string("\"") + argv[next + 1] + "\"", running);
        SetEnvironmentVariableA("TVNSTUB_TOOL_HOLD", nullptr);
        SetEnvironmentVariableA("TVNSTUB_TOOL_RECORD", saved_length > 0 ? saved.c_str() : nullptr);
        if (!have_running) {
            std::fprintf(stderr, "CreateProcess of the running tool failed: error %lu\n",
                         static_cast<unsigned long>(GetLastError()));
            return 3;
        }
        for (int waited = 0; !exists(held) && waited < 1000; ++waited) Sleep(10);
        if (!exists(held)) return 3;
        next += 3;
    }

    bool limited = false;
    if (next < argc && std::string(argv[next]) == "--limited") {
        limited = true;
        ++next;
    }
    if (next + 1 < argc && std::string(argv[next]) == "--temp") {
        const int size = MultiByteToWideChar(CP_UTF8, 0, argv[next + 1], -1, nullptr, 0);
        std::vector<wchar_t> folder(size > 0 ? static_cast<std::size_t>(size) : 1u, L'\0');
        MultiByteToWideChar(CP_UTF8, 0, argv[next + 1], -1, folder.data(), size);
        SetEnvironmentVariableW(L"TEMP", folder.data());
        SetEnvironmentVariableW(L"TMP", folder.data());
        next += 2;
    }
    bool move_away = false;
    if (next < argc && std::string(argv[next]) == "--move-away") {
        move_away = true;
        ++next;
    }
    if (next >= argc) return 2;

    std::string command_line = quoted(argv[next]);
    for (int i = next + 1; i < argc; ++i) command_line += " " + quoted(argv[i]);
    PROCESS_INFORMATION launcher{};
    if (!start(command_line, launcher, limited)) {
        std::fprintf(stderr, "CreateProcess of the launcher failed: error %lu\n", static_cast<unsigned long>(GetLastError()));
        return 4;
    }
    if (move_away && !MoveFileA(argv[next], (std::string(argv[next]) + ".moved").c_str())) return 5;
    family processes;
    processes.ids.push_back(launcher.dwProcessId);
    processes.lines.push_back("process " + process_name(launcher.dwProcessId) + " " +
                              (is_elevated(launcher.dwProcessId) ? "1" : "0"));

    std::size_t answered = 0;
    bool timed_out = true;
    for (int step = 0; step < 3000; ++step) {
        look_for_children(processes);
        if (WaitForSingleObject(launcher.hProcess, 20) == WAIT_OBJECT_0) {
            timed_out = false;
            break;
        }
        search s{&processes, nullptr, 0};
        EnumWindows(find_box, reinterpret_cast<LPARAM>(&s));
        if (s.found == nullptr) continue;
        // Give the box time to lay out its controls.
        Sleep(50);
        box_window box;
        box.window = s.found;
        box.caption = window_text(s.found);
        EnumChildWindows(s.found, add_child, reinterpret_cast<LPARAM>(&box));
        std::string answer = answered < answers.size() ? answers[answered] : "OK";
        if (answer == "CloseOK") {
            if (have_running) {
                TerminateProcess(running.hProcess, 0);
                WaitForSingleObject(running.hProcess, 10000);
                have_running = false;
            }
            answer = "OK";
        }
        ++answered;
        std::string names;
        HWND button = nullptr;
        for (const auto& [name, window] : box.buttons) {
            names += (names.empty() ? "" : " ") + name;
            if (name == answer) button = window;
        }
        const std::string owner = s.owner == launcher.dwProcessId ? "launcher" : process_name(s.owner);
        std::fprintf(record, "box\ncaption %s\ntext %s\nbuttons %s\npressed %s\nowner %s\nend\n",
                     box.caption.c_str(), escaped(box.text).c_str(), names.c_str(),
                     button != nullptr ? answer.c_str() : "", owner.c_str());
        std::fflush(record);
        if (button == nullptr) break;
        SendMessageA(button, BM_CLICK, 0, 0);
        for (int wait = 0; wait < 500 && IsWindow(s.found); ++wait) Sleep(10);
    }
    look_for_children(processes);
    for (const std::string& line : processes.lines) std::fprintf(record, "%s\n", line.c_str());
    DWORD code = 0;
    if (timed_out) {
        TerminateProcess(launcher.hProcess, 255);
        std::fprintf(record, "timeout\n");
    } else {
        GetExitCodeProcess(launcher.hProcess, &code);
        std::fprintf(record, "exit %lu\n", static_cast<unsigned long>(code));
    }
    std::fclose(record);
    if (have_running) TerminateProcess(running.hProcess, 0);
    return 0;
}
