// Runs the launcher and answers its message boxes, for the launcher's tests under Wine:
//   tvnstub_boxes RECORD ANSWERS [--running TOOL HELD] LAUNCHER [ARGUMENT...]
// ANSWERS names the button to press in each box in turn ("OK", "Cancel", comma-separated;
// "-" for none; "CloseOK" ends the running tool first, then presses OK); a box beyond
// them gets "OK". With --running, TOOL is started first with
// TVNSTUB_TOOL_HOLD=60 and TVNSTUB_TOOL_RECORD=HELD, and the launcher only once TOOL has
// written HELD; it is ended after the launcher. Each ARGUMENT goes to the launcher in
// quotes (none of the tests' arguments holds a quote or ends in a backslash).
// RECORD then holds one block per box and the launcher's exit code:
//   box
//   caption <the box's caption>
//   text <the text of its static control, "\" as "\\", line ends as "\n">
//   buttons <the buttons' texts without "&", by single spaces>
//   pressed <the button pressed>
//   end
//   exit <code>               (or "timeout" when it ran longer than 60 seconds)
#include <windows.h>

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

struct search {
    DWORD process_id;
    HWND found;
};

BOOL CALLBACK find_box(HWND window, LPARAM data) {
    auto& s = *reinterpret_cast<search*>(data);
    DWORD owner = 0;
    GetWindowThreadProcessId(window, &owner);
    if (owner == s.process_id && IsWindowVisible(window) && class_name(window) == "#32770") {
        s.found = window;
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

bool start(const std::string& command_line, PROCESS_INFORMATION& process) {
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    std::vector<char> line(command_line.begin(), command_line.end());
    line.push_back('\0');
    return CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process) != 0;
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
        if (!have_running) return 3;
        for (int waited = 0; !exists(held) && waited < 1000; ++waited) Sleep(10);
        if (!exists(held)) return 3;
        next += 3;
    }

    std::string command_line = quoted(argv[next]);
    for (int i = next + 1; i < argc; ++i) command_line += " " + quoted(argv[i]);
    PROCESS_INFORMATION launcher{};
    if (!start(command_line, launcher)) return 4;

    std::size_t answered = 0;
    bool timed_out = true;
    for (int step = 0; step < 3000; ++step) {
        if (WaitForSingleObject(launcher.hProcess, 20) == WAIT_OBJECT_0) {
            timed_out = false;
            break;
        }
        search s{launcher.dwProcessId, nullptr};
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
        std::fprintf(record, "box\ncaption %s\ntext %s\nbuttons %s\npressed %s\nend\n", box.caption.c_str(),
                     escaped(box.text).c_str(), names.c_str(), button != nullptr ? answer.c_str() : "");
        std::fflush(record);
        if (button == nullptr) break;
        SendMessageA(button, BM_CLICK, 0, 0);
        for (int wait = 0; wait < 500 && IsWindow(s.found); ++wait) Sleep(10);
    }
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
