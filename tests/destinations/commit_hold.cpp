// Loaded into a program under test with LD_PRELOAD: when COMMIT_HOLD_DIR names a folder,
// rename() and ftruncate() (the last steps of putting an output in place: the rename
// over the destination, or the cut after rewriting it) first create "at-commit" there
// and then wait (at most 20 s) until "go" appears, so that a test can send signals while
// the program puts its output in place. Without the variable, both are the system's.
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <string>

namespace {

void hold() {
    const char* dir = getenv("COMMIT_HOLD_DIR");
    if (dir == nullptr) return;
    const std::string folder = dir;
    const int marker = open((folder + "/at-commit").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    if (marker >= 0) close(marker);
    const std::string go = folder + "/go";
    const struct timespec step = {0, 1000000};
    for (int waited = 0; waited < 20000 && access(go.c_str(), F_OK) != 0; ++waited) nanosleep(&step, nullptr);
}

}  // namespace

extern "C" int rename(const char* from, const char* to) {
    hold();
    return renameat(AT_FDCWD, from, AT_FDCWD, to);
}

extern "C" int ftruncate(int fd, off_t length) {
    hold();
    return static_cast<int>(syscall(SYS_ftruncate, fd, length));
}

extern "C" int ftruncate64(int fd, off_t length) { return ftruncate(fd, length); }
