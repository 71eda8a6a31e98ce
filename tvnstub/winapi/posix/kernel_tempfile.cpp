// KERNEL's temporary files: made exclusively (never an existing file or a link taken
// over), readable and writable by the owner only; the temporary directory; the clock
// that makes their numbers differ between runs.
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "tvnstub/winapi/kernel.h"

namespace winapi {

namespace {

std::string temp_folder() {
    const char* tmpdir = std::getenv("TMPDIR");
    std::string dir = tmpdir != nullptr && tmpdir[0] != '\0' ? tmpdir : "/tmp";
    while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
    return dir;
}

std::string temp_name(const std::string& folder, LPCSTR prefix, uint32_t number) {
    std::string name = folder == "/" ? "/" : folder + "/";
    for (std::size_t i = 0; prefix != nullptr && i < 3 && prefix[i] != '\0'; ++i) {
        if (prefix[i] != '/' && prefix[i] != '\\') name += prefix[i];
    }
    char digits[8];
    std::snprintf(digits, sizeof digits, "%04X", static_cast<unsigned>(number & 0xFFFF));
    return name + digits + ".TMP";
}

// Where the search for a free number starts: differs between processes and calls.
uint32_t start_number() {
    static uint32_t calls = 0;
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    uint32_t seed = static_cast<uint32_t>(getpid()) * 2654435761u ^ static_cast<uint32_t>(now.tv_nsec) ^ (calls++ << 8);
    return seed;
}

}  // namespace

DWORD GetTempPath(DWORD size, LPSTR buffer) {
    if (buffer == nullptr || size == 0) return 0;
    std::string folder = temp_folder();
    if (folder != "/") folder += '/';
    if (folder.size() + 1 > size) {
        buffer[0] = '\0';
        return 0;
    }
    std::memcpy(buffer, folder.c_str(), folder.size() + 1);
    return static_cast<DWORD>(folder.size());
}

DWORD GetTickCount() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<DWORD>(static_cast<uint64_t>(now.tv_sec) * 1000u + static_cast<uint64_t>(now.tv_nsec) / 1000000u);
}

UINT GetTempFileName(BYTE drive, LPCSTR prefix, UINT unique, LPSTR buffer) {
    (void)drive;  // one temporary folder serves every drive
    if (buffer == nullptr) return 0;
    buffer[0] = '\0';
    std::string folder = temp_folder();
    if (temp_name(folder, prefix, 0).size() + 1 > TEMP_NAME_LIMIT) return 0;

    if (unique != 0) {
        // A number given by the caller: the name only, no file is made.
        std::string name = temp_name(folder, prefix, unique);
        std::memcpy(buffer, name.c_str(), name.size() + 1);
        return unique;
    }
    uint32_t start = start_number();
    for (uint32_t i = 0; i < 0xFFFF; ++i) {
        auto number = static_cast<UINT>((start + i) % 0xFFFF + 1);
        std::string name = temp_name(folder, prefix, number);
        int fd = open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0) {
            if (errno == EEXIST) continue;
            return 0;
        }
        fchmod(fd, 0600);
        close(fd);
        std::memcpy(buffer, name.c_str(), name.size() + 1);
        return number;
    }
    return 0;
}

}  // namespace winapi
