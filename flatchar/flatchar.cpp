#include "flatchar/flatchar.h"

#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "flatchar/char_map.h"

namespace flatchar {

namespace {

// A stream opened for its file handle; closed by close() (whose result counts) or,
// on an early return, by the destructor.
struct stream {
    std::FILE* file = nullptr;
    explicit stream(std::FILE* f) : file(f) {}
    stream(const stream&) = delete;
    stream& operator=(const stream&) = delete;
    ~stream() { if (file != nullptr) std::fclose(file); }
    int close() {
        int result = std::fclose(file);
        file = nullptr;
        return result;
    }
};

std::array<uint8_t, block_size> transfer_buffer;

void print_banner() {
    std::printf("\n\nFLATCHAR Version 1.00");
    std::printf("\n\nCharacter map filter for code page 437 text.");
    std::printf("\nFree software: copy, change and share it.");
}

void print_usage() {
    std::printf("\n\nFLATCHAR is used to convert HIGH ASCII characters in a");
    std::printf("\ntext file to eqivalent standard ASCII characters, using");
    std::printf("\nan optional alternate character map file if desired.");
    std::printf("\n\nUSAGE:  FLATCHAR INFILE OUTFILE [MAPFILE]\n");
}

// True when `path` exists and is the same file (device and inode) as `other`.
bool same_file(const char* path, const char* other) {
    struct stat a {}, b {};
    if (stat(path, &a) != 0 || stat(other, &b) != 0) return false;
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

}  // namespace

std::string upper_name(const char* name) {
    std::string upper(name);
    for (char& c : upper)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return upper;
}

int run(int argc, char* argv[]) {
    print_banner();
    if (argc != 3 && argc != 4) {
        print_usage();
        return exit_usage;
    }
    // Files are opened under the names as typed; messages show them upper-cased.
    const char* in_path = argv[1];
    const char* out_path = argv[2];
    const char* map_path = argc == 4 ? argv[3] : nullptr;
    const std::string in_name = upper_name(in_path);
    const std::string out_name = upper_name(out_path);
    const std::string map_name = map_path != nullptr ? upper_name(map_path) : std::string();

    // Creating the output would empty a file it is also reading: refuse before any open.
    if (same_file(out_path, in_path)) {
        std::printf("\n\nERROR:  Output %s would overwrite %s\n", out_name.c_str(), in_name.c_str());
        return exit_open;
    }
    if (map_path != nullptr && same_file(out_path, map_path)) {
        std::printf("\n\nERROR:  Output %s would overwrite %s\n", out_name.c_str(), map_name.c_str());
        return exit_open;
    }

    stream in(std::fopen(in_path, "rb"));
    stream out(std::fopen(out_path, "wb"));
    if (in.file == nullptr || out.file == nullptr) {
        std::printf("\n\nERROR:  Unable to ");
        if (in.file == nullptr) std::printf("open %s", in_name.c_str());
        if (in.file == nullptr && out.file == nullptr) std::printf(" or ");
        if (out.file == nullptr) std::printf("create/open %s", out_name.c_str());
        std::printf("\n");
        return exit_open;
    }

    if (map_path != nullptr) {
        stream map(std::fopen(map_path, "rb"));
        if (map.file == nullptr) {
            std::printf("\n\nERROR:  Unable to open %s\n", map_name.c_str());
            return exit_open;
        }
        // One request of 257 bytes: exactly 256 come back only from a file of exactly 256.
        long got = read_map(fileno(map.file));
        map.close();
        if (got != static_cast<long>(map_size)) {
            std::printf("\n\nERROR:  Invalid remap character set\n");
            return exit_bad_map;
        }
    }

    std::printf("\n\nConverting HIGH ASCII characters in %s to\nstandard ASCII and writing them to %s...",
                in_name.c_str(), out_name.c_str());
    std::fflush(stdout);

    const int in_fd = fileno(in.file);
    const int out_fd = fileno(out.file);
    ssize_t read_count = 1;
    ssize_t write_count = 1;
    int read_errno = 0;
    int write_errno = 0;
    while (write_count > 0 && write_count == read_count) {
        read_count = read(in_fd, transfer_buffer.data(), transfer_buffer.size());
        if (read_count < 0) read_errno = errno;
        if (read_count <= 0) break;
        convert_block(transfer_buffer.data(), static_cast<std::size_t>(read_count), char_map.data());
        write_count = write(out_fd, transfer_buffer.data(), static_cast<std::size_t>(read_count));
        if (write_count < 0) write_errno = errno;
    }

    std::printf("\nFinished!");

    int code = exit_ok;
    if (write_count == -1) {
        std::printf("\n\nERROR:  Writing to %s - %s", out_name.c_str(), std::strerror(write_errno));
        code = exit_transfer;
    }
    if (read_count == -1) {
        std::printf("\n\nERROR:  Reading from %s - %s", in_name.c_str(), std::strerror(read_errno));
        code = exit_transfer;
    }
    if (read_count > 0 && write_count != -1 && write_count != read_count) {
        std::printf("\n\nERROR:  Writing to %s", out_name.c_str());
        code = exit_transfer;
    }

    if (out.close() != 0) {
        if (code == exit_ok) {
            std::printf("\n\nERROR:  Closing %s", out_name.c_str());
            code = exit_close;
        }
    }
    if (in.close() != 0) {
        if (code == exit_ok) {
            std::printf("\n\nERROR:  Closing %s", in_name.c_str());
            code = exit_close;
        }
    }
    std::printf("\n");
    return code;
}

}  // namespace flatchar
