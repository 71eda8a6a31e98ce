// The launcher on Windows: before anything else, DLLs are looked for in System32 only;
// then WinMain gets the program's instance, its arguments in UTF-8 joined by single
// spaces (empty when there are none; the marker of an elevated copy left out) and the
// show state, and its answer is the exit status (0: the tool was started; 1: it was not).
#include <cwchar>
#include <new>
#include <string>

#include "tvnstub/launcher.h"
#include "tvnstub/texts.h"
#include "tvnstub/winapi/rights.h"
#include "tvnstub/winapi/shell.h"
#include "tvnstub/winapi/user.h"
#include "tvnstub/winapi/win32/system_library.h"
#include "tvnstub/winapi/win32/wide_text.h"

// The arguments as the system gave them, in UTF-16 (built with -municode).
int wmain(int argc, wchar_t* argv[]) {
    winapi::restrict_dll_search();
    try {
        int first = 1;
        if (argc > 1 && std::wcscmp(argv[1], winapi::elevated_marker) == 0) first = 2;
        std::string command_line;
        for (int i = first; i < argc; ++i) {
            std::string argument;
            // An argument that is no valid UTF-16 cannot be handed on exactly.
            if (!winapi::to_utf8(argv[i], argument)) {
                ::MessageBoxA(nullptr, tvnstub::cant_run_text, tvnstub::cant_run_caption, MB_OK | MB_ICONSTOP);
                return 1;
            }
            if (i > first) command_line += ' ';
            command_line += argument;
        }
        return tvnstub::WinMain(winapi::winapi_instance, 0, command_line.data(), SW_SHOWNORMAL);
    } catch (const std::bad_alloc&) {
        return 1;
    }
}
