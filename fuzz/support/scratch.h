// What the fuzz targets that drive a whole program need around it: a private folder
// for the files they hand to it (made once, removed when the fuzzer ends), writing and
// reading whole files there, and the programs' console output sent to /dev/null.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

namespace fuzzsupport {

// The private folder, made on first use in /dev/shm (files in memory: every run writes
// a few) or else under $TMPDIR or /tmp.
inline const std::string& scratch_dir() {
    static const std::string dir = [] {
        const char* base = std::getenv("TMPDIR");
        std::string root = base != nullptr && base[0] == '/' ? base : "/tmp";
        if (access("/dev/shm", W_OK | X_OK) == 0) root = "/dev/shm";
        std::string pattern = root + "/fuzz-XXXXXX";
        std::vector<char> name(pattern.begin(), pattern.end());
        name.push_back('\0');
        if (mkdtemp(name.data()) == nullptr) std::abort();
        std::string made(name.data());
        static const std::string to_remove = made;
        std::atexit([] {
            std::error_code ec;
            std::filesystem::remove_all(to_remove, ec);
        });
        return made;
    }();
    return dir;
}

inline std::string scratch_path(const std::string& name) { return scratch_dir() + "/" + name; }

inline void write_file(const std::string& path, const uint8_t* data, std::size_t size) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) std::abort();
    if (size != 0 && std::fwrite(data, 1, size, f) != size) std::abort();
    if (std::fclose(f) != 0) std::abort();
}

inline bool read_file(const std::string& path, std::vector<uint8_t>& out) {
    out.clear();
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) return false;
    uint8_t buffer[16384];
    for (;;) {
        const std::size_t n = std::fread(buffer, 1, sizeof buffer, f);
        out.insert(out.end(), buffer, buffer + n);
        if (n < sizeof buffer) break;
    }
    std::fclose(f);
    return true;
}

// Every file and folder inside dir removed, dir kept.
inline void empty_dir(const std::string& dir) {
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(dir, ec)) std::filesystem::remove_all(entry.path(), ec);
}

// Standard output to /dev/null, once: the programs' messages and progress counters
// would only slow the run (libFuzzer and the sanitizers report on standard error).
inline void quiet_stdout() {
    std::fflush(stdout);
    int null_fd = open("/dev/null", O_WRONLY);
    if (null_fd < 0 || dup2(null_fd, 1) < 0) std::abort();
    close(null_fd);
}

// Standard input from /dev/null, so that nothing waits for an answer.
inline void null_stdin() {
    int null_fd = open("/dev/null", O_RDONLY);
    if (null_fd < 0 || dup2(null_fd, 0) < 0) std::abort();
    close(null_fd);
}

}  // namespace fuzzsupport
