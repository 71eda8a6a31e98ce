// Loaded into a program under test with LD_PRELOAD: when RENAME_HOLD_DIR names a folder,
// rename() first creates "at-rename" there and then waits (at most 20 s) until "go"
// appears, so that a test can send signals while the program is about to put its output
// in place. Without the variable, rename() is the system's.
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>
#include <unistd.h>

#include <string>

extern "C" int rename(const char* from, const char* to) {
    if (const char* dir = getenv("RENAME_HOLD_DIR")) {
        const std::string folder = dir;
        const int marker = open((folder + "/at-rename").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        if (marker >= 0) close(marker);
        const std::string go = folder + "/go";
        const struct timespec step = {0, 1000000};
        for (int waited = 0; waited < 20000 && access(go.c_str(), F_OK) != 0; ++waited) nanosleep(&step, nullptr);
    }
    return renameat(AT_FDCWD, from, AT_FDCWD, to);
}
