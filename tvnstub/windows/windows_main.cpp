// The launcher on Windows: before anything else, DLLs are looked for in System32 only;
// then WinMain gets the program's instance, its arguments joined by single spaces (empty
// when there are none) and the show state, and its answer is the exit status (0: the
// tool was started; 1: it was not).
#include <new>
#include <string>

#include "tvnstub/launcher.h"
#include "tvnstub/winapi/shell.h"
#include "tvnstub/winapi/win32/system_library.h"

int main(int argc, char* argv[]) {
    winapi::restrict_dll_search();
    try {
        std::string command_line;
        for (int i = 1; i < argc; ++i) {
            if (i > 1) command_line += ' ';
            command_line += argv[i];
        }
        return tvnstub::WinMain(winapi::winapi_instance, 0, command_line.data(), SW_SHOWNORMAL);
    } catch (const std::bad_alloc&) {
        return 1;
    }
}
