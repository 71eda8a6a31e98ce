#include "linemend/linemend.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <cstdio>

#include "common/output_file.h"
#include "linemend/line_ends.h"

namespace linemend {

namespace {

// A file handle of the low-level calls, closed when it goes out of scope.
struct handle {
    int fd = -1;
    explicit handle(int f) : fd(f) {}
    handle(const handle&) = delete;
    handle& operator=(const handle&) = delete;
    ~handle() { if (fd >= 0) ::close(fd); }
};

std::array<uint8_t, in_block_size> in_block;
std::array<uint8_t, out_block_size> out_block;

// The usage box, 53 columns of code page 437 double lines.
void print_usage() {
    std::printf("\n\xC9");
    for (int i = 0; i < 51; ++i) std::printf("\xCD");
    std::printf("\xBB\n");
    std::printf("\xBA LINEMEND.EXE 2.1 %s \xBA\n", "Free software, rebuilt for Linux");
    std::printf("\xBA%51s\xBA\n", "");
    std::printf("\xBA      Converts Apple text files to IBM format.     \xBA\n");
    std::printf("\xBA%51s\xBA\n", "");
    std::printf("\xBA           Usage: LINEMEND infile outfile          \xBA\n");
    std::printf("\xC8");
    for (int i = 0; i < 51; ++i) std::printf("\xCD");
    std::printf("\xBC\n");
}

// Writes `count` bytes in one write; false when it stored fewer (a full disk).
bool write_all(int fd, const uint8_t* bytes, std::size_t count) {
    ssize_t written = ::write(fd, bytes, count);
    return written >= 0 && static_cast<std::size_t>(written) == count;
}

}  // namespace

int run(int argc, char* argv[]) {
    if (argc != 3) {
        print_usage();
        return 1;
    }
    const char* in_name = argv[1];
    const char* out_name = argv[2];

    handle in(::open(in_name, O_RDONLY));
    if (in.fd < 0) {
        std::printf("\nERROR: Cannot open %s \n", in_name);
        return 1;
    }
    // Writing the output would destroy the input when both name one file, under
    // whatever spelling or link.
    if (common::names_open_file(out_name, in.fd)) {
        std::printf("\nERROR: %s is the input file \n", out_name);
        return 1;
    }
    // Written under a temporary name and moved over the destination only at success.
    common::output_file out;
    if (common::output_open(out, out_name) != 0) {
        std::printf("\nERROR: Cannot create %s \n", out_name);
        return 1;
    }

    std::printf("\nConverting....");
    std::fflush(stdout);
    line_state state;
    for (;;) {
        ssize_t got = ::read(in.fd, in_block.data(), in_block.size());
        if (got < 0) {
            std::printf("\nERROR: Cannot read %s \n", in_name);
            return 1;
        }
        std::size_t produced = got > 0
            ? convert_block(in_block.data(), static_cast<std::size_t>(got), out_block.data(), state)
            : finish(out_block.data(), state);
        if (produced > 0 && !write_all(out.fd, out_block.data(), produced)) {
            std::printf("ERROR: Disk full\n");
            return 1;
        }
        if (got <= 0) break;
    }
    // A write error the system reports only at close is a full disk too; a destination
    // that cannot take the finished file is reported as the create would be.
    if (common::output_close(out) != 0) {
        std::printf("ERROR: Disk full\n");
        return 1;
    }
    if (common::output_commit(out) != 0) {
        std::printf("\nERROR: Cannot create %s \n", out_name);
        return 1;
    }
    std::printf("done.\n");
    return 0;
}

}  // namespace linemend
