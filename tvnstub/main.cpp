// The launcher on POSIX: hands the program's instance, its arguments joined by single
// spaces (empty when there are none) and the show state to WinMain, whose answer is the
// exit status (0: the tool was started; 1: it was not). A write beyond the
// file-size limit fails as a write error, which the installer reports, instead of ending
// the launcher in the middle of an installation. The standard descriptors are opened
// first, so that no file the launcher opens takes their number.
#include <signal.h>

#include <cstdio>
#include <new>
#include <string>

#include "common/standard_descriptors.h"
#include "tvnstub/launcher.h"
#include "tvnstub/winapi/shell.h"

int main(int argc, char* argv[]) {
    common::standard_descriptors_open();
#ifdef SIGXFSZ
    signal(SIGXFSZ, SIG_IGN);
#endif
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
