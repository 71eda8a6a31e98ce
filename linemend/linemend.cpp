#include "linemend/linemend.h"

#include <fcntl.h>
#include <langinfo.h>
#include <unistd.h>

#include <array>
#include <clocale>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "common/output_file.h"
#include "common/program_version.h"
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

constexpr const char* program_version = "2.1";

// Where the messages go: standard output, or standard error when standard output
// carries the converted data.
std::FILE* messages = stdout;

// The double-line pieces of the usage box: single code page 437 bytes, or their UTF-8
// forms for a terminal that shows UTF-8.
struct box_pieces {
    const char* top_left;
    const char* top_right;
    const char* bottom_left;
    const char* bottom_right;
    const char* horizontal;
    const char* vertical;
};
constexpr box_pieces cp437_box = {"\xC9", "\xBB", "\xC8", "\xBC", "\xCD", "\xBA"};
constexpr box_pieces utf8_box = {"\u2554", "\u2557", "\u255A", "\u255D", "\u2550", "\u2551"};

// A terminal on standard output whose locale's character set is UTF-8 would show the
// single code page 437 bytes as invalid text; files and pipes get those bytes as ever.
const box_pieces& box_for_stdout() {
    if (isatty(STDOUT_FILENO) == 0) return cp437_box;
    bool utf8 = false;
    if (std::setlocale(LC_CTYPE, "") != nullptr) utf8 = std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0;
    std::setlocale(LC_CTYPE, "C");
    return utf8 ? utf8_box : cp437_box;
}

// The usage box, 53 columns of double lines.
void print_usage() {
    const box_pieces& box = box_for_stdout();
    std::printf("\n%s", box.top_left);
    for (int i = 0; i < 51; ++i) std::printf("%s", box.horizontal);
    std::printf("%s\n", box.top_right);
    std::printf("%s LINEMEND.EXE %s %s %s\n", box.vertical, program_version, "Free software, rebuilt for Linux",
                box.vertical);
    std::printf("%s%51s%s\n", box.vertical, "", box.vertical);
    std::printf("%s      Converts Apple text files to IBM format.     %s\n", box.vertical, box.vertical);
    std::printf("%s%51s%s\n", box.vertical, "", box.vertical);
    std::printf("%s           Usage: LINEMEND infile outfile          %s\n", box.vertical, box.vertical);
    std::printf("%s", box.bottom_left);
    for (int i = 0; i < 51; ++i) std::printf("%s", box.horizontal);
    std::printf("%s\n", box.bottom_right);
}

// The name that stands for standard input (as infile) or standard output (as outfile).
bool is_standard_stream(const char* name) { return std::strcmp(name, "-") == 0; }

// Writes `count` bytes in one write; false when it stored fewer (a full disk).
bool write_all(int fd, const uint8_t* bytes, std::size_t count) {
    ssize_t written = ::write(fd, bytes, count);
    return written >= 0 && static_cast<std::size_t>(written) == count;
}

}  // namespace

int run(int argc, char* argv[]) {
    if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        print_usage();
        return 0;
    }
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
        common::print_version("linemend", program_version);
        return 0;
    }
    if (argc != 3) {
        print_usage();
        return 1;
    }
    const char* in_name = argv[1];
    const char* out_name = argv[2];
    const bool to_stdout = is_standard_stream(out_name);
    messages = to_stdout ? stderr : stdout;

    handle in(is_standard_stream(in_name) ? ::dup(STDIN_FILENO) : ::open(in_name, O_RDONLY));
    if (in.fd < 0) {
        std::fprintf(messages, "\nERROR: Cannot open %s \n", in_name);
        return 1;
    }
    // Writing the output would destroy the input when both are one file, under
    // whatever spelling, link or descriptor.
    if (to_stdout ? common::same_open_file(STDOUT_FILENO, in.fd) : common::names_open_file(out_name, in.fd)) {
        std::fprintf(messages, "\nERROR: %s is the input file \n", out_name);
        return 1;
    }
    // Written under a temporary name and moved over the destination only at success;
    // standard output is written directly.
    common::output_file out;
    if (to_stdout) {
        out.fd = STDOUT_FILENO;
    } else if (common::output_open(out, out_name) != 0) {
        std::fprintf(messages, "\nERROR: Cannot create %s \n", out_name);
        return 1;
    }

    std::fprintf(messages, "\nConverting....");
    std::fflush(messages);
    line_state state;
    for (;;) {
        ssize_t got = ::read(in.fd, in_block.data(), in_block.size());
        if (got < 0) {
            std::fprintf(messages, "\nERROR: Cannot read %s \n", in_name);
            return 1;
        }
        std::size_t produced = got > 0
            ? convert_block(in_block.data(), static_cast<std::size_t>(got), out_block.data(), state)
            : finish(out_block.data(), state);
        if (produced > 0 && !write_all(out.fd, out_block.data(), produced)) {
            std::fprintf(messages, "ERROR: Disk full\n");
            return 1;
        }
        if (got <= 0) break;
    }
    // A write error the system reports only at close is a full disk too; a destination
    // that cannot take the finished file is reported as the create would be.
    if (common::output_close(out) != 0) {
        std::fprintf(messages, "ERROR: Disk full\n");
        return 1;
    }
    if (common::output_commit(out) != 0) {
        std::fprintf(messages, "\nERROR: Cannot create %s \n", out_name);
        return 1;
    }
    std::fprintf(messages, "done.\n");
    return 0;
}

}  // namespace linemend
