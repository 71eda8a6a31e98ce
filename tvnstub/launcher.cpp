#include "tvnstub/launcher.h"

#include "tvnstub/handles.h"
#include "tvnstub/installer.h"
#include "tvnstub/texts.h"
#include "tvnstub/winapi/rights.h"
#include "tvnstub/winapi/shell.h"
#include "tvnstub/winapi/user.h"
#include "tvnstub/winapi/ver.h"

namespace tvnstub {

using namespace winapi;

HINSTANCE program_instance = 0;
char tool_path[path_size] = {};
char tool_parameter[path_size] = {};
int16_t run_state = state_as_found;
int16_t install_attempts = 0;

namespace {

// ShellExecute's results up to this one are error numbers. The result is a handle, a
// number on the 16-bit system and a pointer on Win32: it is compared as a number.
constexpr intptr_t last_shell_error = 32;

bool is_blank(char c) { return c == ' ' || c == '\t'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The message box of a tool that could not be started.
void show_cant_run() { MessageBox(0, cant_run_text, cant_run_caption, MB_OK | MB_ICONSTOP); }

// Fills tool_parameter with this program's path and tool_path with the tool's. False
// when either does not fit its 144 bytes.
bool build_paths(HINSTANCE instance) {
    if (GetModuleFileName(instance, tool_parameter, static_cast<int16_t>(path_size)) <= 0) return false;
    const UINT directory_length = GetWindowsDirectory(tool_path, static_cast<UINT>(path_size));
    const std::size_t name_length = sizeof tool_file_name - 1;
    if (directory_length == 0 || directory_length + name_length >= path_size) {
        tool_path[0] = '\0';
        return false;
    }
    lstrcat(tool_path, tool_file_name);
    return true;
}

// Starts the tool on tool_parameter; true when it was started. The tool's own path goes
// where the default directory would: it names no folder, so the tool starts in its own
// folder, the Windows directory.
bool start_tool() {
    const HINSTANCE result = ShellExecute(0, "open", tool_path, tool_parameter, tool_path, SW_SHOWNORMAL);
    return (intptr_t)result > last_shell_error;
}

}  // namespace

uint16_t comments_version(const char* text) {
    std::size_t at = 0;
    while (is_blank(text[at])) ++at;
    bool negative = false;
    if (text[at] == '+' || text[at] == '-') {
        negative = text[at] == '-';
        ++at;
    }
    // Computed in unsigned arithmetic, which wraps where a long row of digits would
    // overflow; only the low bits are kept in the end.
    uint32_t number = 0;
    for (; is_digit(text[at]); ++at) number = number * 10u + static_cast<uint32_t>(text[at] - '0');
    if (negative) number = 0u - number;
    const uint16_t low_word = static_cast<uint16_t>(number);
    return static_cast<uint16_t>(low_word & 0xFFFu);
}

void version_test() {
    DWORD handle = 0;
    const DWORD size = GetFileVersionInfoSize(tool_path, &handle);
    if (size == 0) {
        run_state = state_needs_install;
        return;
    }
    // A local block holds at most 65535 bytes; a larger resource is a block that cannot
    // be had, and the test is given up.
    if (size > 0xFFFFu) return;
    local_block block = local_alloc(static_cast<UINT>(size));
    local_block text = local_alloc(static_cast<UINT>(version_text_size));
    if (!block || !text) return;

    LPVOID value = nullptr;
    UINT length = 0;
    if (GetFileVersionInfo(tool_path, handle, size, block.get()) <= 0) return;
    if (VerQueryValue(block.get(), version_query, &value, &length) <= 0 || value == nullptr) return;

    // At most 49 characters, and never beyond the value's own length: the value lies
    // inside the block and need not end in a zero there.
    const char* chars = static_cast<const char*>(value);
    const UINT limit = length < version_text_size - 1 ? length : static_cast<UINT>(version_text_size - 1);
    for (UINT i = 0; i < limit && chars[i] != '\0'; ++i) text.get()[i] = chars[i];

    if (comments_version(text.get()) < min_tool_version) run_state = state_needs_install;
}

int16_t WinMain(HINSTANCE instance, HINSTANCE /*previous_instance*/, LPSTR command_line, int16_t /*show_state*/) {
    program_instance = instance;
    run_state = state_as_found;
    install_attempts = 0;

    // A path or command line that does not fit its buffer cannot be handed to the tool,
    // nor can the tool be installed where its path would not fit: the tool cannot be
    // started, and installing would not change that.
    const int command_length = command_line != nullptr ? lstrlen(command_line) : 0;
    if (!build_paths(instance) || static_cast<std::size_t>(command_length) >= path_size) {
        show_cant_run();
        return 1;
    }
    // Before anything else, what earlier runs left in the middle of an installation.
    recover_earlier_installations(tool_path);

    for (;;) {
        if (command_length > 0) {
            lstrcpy(tool_parameter, command_line);
        } else if (run_state == state_as_found) {
            version_test();
        }

        // Started: the launcher's work is done, and its exit status says so.
        if (run_state != state_needs_install && start_tool()) return 0;

        // Not started: not tried, or refused.
        if (install_attempts > 0) {
            show_cant_run();
            return 1;
        }
        // A tool that passed the version test (or was not tested) and would not start
        // keeps state_as_found, so that it is tested again after the installation.
        if (run_state != state_as_found) run_state = state_installed;

        // A Windows directory closed to this user for lack of rights: the installation
        // (and what follows it) is left to a copy of the launcher with the rights, where
        // the system has such copies, and that copy's answer ends this run.
        int16_t elevated_status = 1;
        const int16_t rights = hand_to_elevated_copy(tool_path, &elevated_status);
        if (rights == rights_handed) return elevated_status;
        if (rights == rights_declined) {
            show_cant_run();
            return 1;
        }

        if (install_tool_copy(program_instance, tool_path) == install_stop) return 1;
        ++install_attempts;
    }
}

}  // namespace tvnstub
