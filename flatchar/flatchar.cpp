#include "flatchar/flatchar.h"

#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "common/output_file.h"
#include "common/program_version.h"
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

// Where the messages go: standard output, or standard error when standard output
// carries the converted data.
std::FILE* messages = stdout;

constexpr const char* program_version = "1.00";

// The name that stands for standard input (as INFILE) or standard output (as OUTFILE).
bool is_standard_stream(const char* name) { return std::strcmp(name, "-") == 0; }

void print_banner() {
    std::fprintf(messages, "\n\nFLATCHAR Version %s", program_version);
    std::fprintf(messages, "\n\nCharacter map filter for code page 437 text.");
    std::fprintf(messages, "\nFree software: copy, change and share it.");
}

void print_usage() {
    std::fprintf(messages, "\n\nFLATCHAR is used to convert HIGH ASCII characters in a");
    std::fprintf(messages, "\ntext file to eqivalent standard ASCII characters, using");
    std::fprintf(messages, "\nan optional alternate character map file if desired.");
    std::fprintf(messages, "\n\nUSAGE:  FLATCHAR INFILE OUTFILE [MAPFILE]\n");
}

// Whether the output could be created or opened, found without creating or emptying
// anything: asked only when the input failed, so that the message can name both.
bool output_openable(const char* path) {
    struct stat st {};
    if (stat(path, &st) == 0) return !S_ISDIR(st.st_mode) && access(path, W_OK) == 0;
    if (errno != ENOENT) return false;
    std::string folder = path;
    const std::string::size_type slash = folder.rfind('/');
    folder = slash == std::string::npos ? "." : slash == 0 ? "/" : folder.substr(0, slash);
    return access(folder.c_str(), W_OK | X_OK) == 0;
}

}  // namespace

std::string upper_name(const char* name) {
    std::string upper(name);
    for (char& c : upper)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return upper;
}

int run(int argc, char* argv[]) {
    if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        print_banner();
        print_usage();
        return exit_ok;
    }
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
        common::print_version("flatchar", program_version);
        return exit_ok;
    }
    const bool to_stdout = (argc == 3 || argc == 4) && is_standard_stream(argv[2]);
    messages = to_stdout ? stderr : stdout;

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
    const bool from_stdin = is_standard_stream(in_path);

    // Writing the output would destroy a file it is also reading, under whatever name
    // or descriptor.
    auto output_overwrites = [&](int fd) {
        return to_stdout ? common::same_open_file(STDOUT_FILENO, fd) : common::names_open_file(out_path, fd);
    };

    // The input and the map are opened, and the map checked, before the output exists:
    // a run that fails on them leaves the destination as it was.
    stream in(from_stdin ? nullptr : std::fopen(in_path, "rb"));
    if (!from_stdin && in.file == nullptr) {
        const bool out_fails = !to_stdout && !output_openable(out_path);
        std::fprintf(messages, "\n\nERROR:  Unable to open %s", in_name.c_str());
        if (out_fails) std::fprintf(messages, " or create/open %s", out_name.c_str());
        std::fprintf(messages, "\n");
        return exit_open;
    }
    const int in_fd = from_stdin ? STDIN_FILENO : fileno(in.file);
    if (output_overwrites(in_fd)) {
        std::fprintf(messages, "\n\nERROR:  Output %s would overwrite %s\n", out_name.c_str(), in_name.c_str());
        return exit_open;
    }

    if (map_path != nullptr) {
        stream map(std::fopen(map_path, "rb"));
        if (map.file == nullptr) {
            std::fprintf(messages, "\n\nERROR:  Unable to open %s\n", map_name.c_str());
            return exit_open;
        }
        if (output_overwrites(fileno(map.file))) {
            std::fprintf(messages, "\n\nERROR:  Output %s would overwrite %s\n", out_name.c_str(), map_name.c_str());
            return exit_open;
        }
        // One request of 257 bytes: exactly 256 come back only from a file of exactly 256.
        long got = read_map(fileno(map.file));
        map.close();
        if (got != static_cast<long>(map_size)) {
            std::fprintf(messages, "\n\nERROR:  Invalid remap character set\n");
            return exit_bad_map;
        }
    }

    // Written under a temporary name and moved over the destination only at success;
    // standard output is written directly.
    common::output_file out;
    if (to_stdout) {
        out.fd = STDOUT_FILENO;
    } else if (common::output_open(out, out_path) != 0) {
        std::fprintf(messages, "\n\nERROR:  Unable to create/open %s\n", out_name.c_str());
        return exit_open;
    }

    std::fprintf(messages, "\n\nConverting HIGH ASCII characters in %s to\nstandard ASCII and writing them to %s...",
                 in_name.c_str(), out_name.c_str());
    std::fflush(messages);

    const int out_fd = out.fd;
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

    std::fprintf(messages, "\nFinished!");

    int code = exit_ok;
    if (write_count == -1) {
        std::fprintf(messages, "\n\nERROR:  Writing to %s - %s", out_name.c_str(), std::strerror(write_errno));
        code = exit_transfer;
    }
    if (read_count == -1) {
        std::fprintf(messages, "\n\nERROR:  Reading from %s - %s", in_name.c_str(), std::strerror(read_errno));
        code = exit_transfer;
    }
    if (read_count > 0 && write_count != -1 && write_count != read_count) {
        std::fprintf(messages, "\n\nERROR:  Writing to %s", out_name.c_str());
        code = exit_transfer;
    }

    if (common::output_close(out) != 0) {
        if (code == exit_ok) {
            std::fprintf(messages, "\n\nERROR:  Closing %s", out_name.c_str());
            code = exit_close;
        }
    }
    if (in.file != nullptr && in.close() != 0) {
        if (code == exit_ok) {
            std::fprintf(messages, "\n\nERROR:  Closing %s", in_name.c_str());
            code = exit_close;
        }
    }
    // Only a run without any error replaces the destination; otherwise the output's
    // destructor removes the temporary file.
    if (code == exit_ok && common::output_commit(out) != 0) {
        std::fprintf(messages, "\n\nERROR:  Closing %s", out_name.c_str());
        code = exit_close;
    }
    std::fprintf(messages, "\n");
    return code;
}

}  // namespace flatchar
