// Loaded into a program under test with LD_PRELOAD: from the call of read() numbered
// READ_FAILS_AT (counting from 1) on, every read fails with EIO, as a failing disk or
// a dropped network file would fail part way through a file. Reads before that go
// straight to the system call.
#include <errno.h>
#include <stdlib.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

long calls = 0;

long first_failing_call() {
    static const long at = [] {
        const char* value = getenv("READ_FAILS_AT");
        return value != nullptr ? atol(value) : 0L;
    }();
    return at;
}

}  // namespace

extern "C" ssize_t read(int fd, void* buffer, size_t count) {
    ++calls;
    if (first_failing_call() > 0 && calls >= first_failing_call()) {
        errno = EIO;
        return -1;
    }
    return syscall(SYS_read, fd, buffer, count);
}

// The checked form a fortified build calls in place of read().
extern "C" ssize_t __read_chk(int fd, void* buffer, size_t count, size_t /*buffer_size*/) {
    return read(fd, buffer, count);
}
