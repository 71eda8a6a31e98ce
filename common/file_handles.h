// Owners of open files, so that none leaks on an early return: a stdio stream closed by
// its unique_ptr, and a descriptor of the low-level calls closed unless released.
#pragma once

#include <unistd.h>

#include <cstdio>
#include <memory>

namespace common {

struct file_closer {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using file_ptr = std::unique_ptr<std::FILE, file_closer>;

struct descriptor {
    int fd = -1;
    explicit descriptor(int f) : fd(f) {}
    descriptor(const descriptor&) = delete;
    descriptor& operator=(const descriptor&) = delete;
    ~descriptor() {
        if (fd >= 0) ::close(fd);
    }
    int release() {
        const int f = fd;
        fd = -1;
        return f;
    }
};

}  // namespace common
