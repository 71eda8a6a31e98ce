// linemend's driver: the command line, the opens and checks, the block loop and its
// messages, for the two-name form and for files converted in place.
#include "linemend/linemend.h"

#include <fcntl.h>
#include <langinfo.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <clocale>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "common/command_words.h"
#include "common/diagnostics.h"
#include "common/file_handles.h"
#include "common/in_place.h"
#include "common/output_file.h"
#include "common/program_opening.h"
#include "linemend/line_ends.h"

namespace linemend {

namespace {

std::array<uint8_t, in_block_size> in_block;
std::array<uint8_t, out_block_size> out_block;

constexpr const char* program_version = "2.1";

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

// A terminal whose locale's character set is UTF-8 would show the single code page 437
// bytes as invalid text; files and pipes get those bytes as ever.
const box_pieces& box_for(std::FILE* shown_on) {
    if (isatty(fileno(shown_on)) == 0) return cp437_box;
    bool utf8 = false;
    if (std::setlocale(LC_CTYPE, "") != nullptr) utf8 = std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0;
    std::setlocale(LC_CTYPE, "C");
    return utf8 ? utf8_box : cp437_box;
}

// The usage box, 53 columns of double lines.
std::string usage_box(const box_pieces& box) {
    std::string rule;
    for (int i = 0; i < 51; ++i) rule.append(box.horizontal);
    const std::string v = box.vertical;
    const std::string blank = std::string(51, ' ');
    const std::string inner[] = {
        std::string(" LINEMEND.EXE ") + program_version + " Free software, rebuilt for Linux ",
        blank,
        "      Converts Apple text files to IBM format.     ",
        blank,
        "           Usage: LINEMEND infile outfile          ",
    };
    std::string text = "\n";
    text.append(box.top_left).append(rule).append(box.top_right).append("\n");
    for (const std::string& line : inner) text.append(v).append(line).append(v).append("\n");
    text.append(box.bottom_left).append(rule).append(box.bottom_right).append("\n");
    return text;
}

// The box on standard output for --help, and as an error for a wrong command line (on
// standard error under -q).
void print_usage(common::diagnostics& d, bool as_error) {
    if (as_error && d.quiet) {
        common::say_error(d, "%s", usage_box(box_for(stderr)).c_str());
        return;
    }
    std::fputs(usage_box(box_for(stdout)).c_str(), stdout);
}

// Reads the options that come before the names: -q or --quiet, --in-place, and "--",
// after which every argument is a name (infile outfile, or the files converted in
// place). Returns false for a command line of the wrong shape: the two-name form takes
// exactly two names, the in-place form at least one.
bool read_command_line(int argc, char* argv[], common::leading_options& s) {
    common::read_leading_options(argc, argv, s, [](int&) { return common::own_option::not_one; });
    return s.in_place ? !s.names.empty() : s.names.size() == 2;
}

using common::is_standard_stream;

// Writes `count` bytes in one write. Returns 0, or why it stored fewer (a full disk):
// the system's reason, or -1 for a write that stored only part.
int write_all(int fd, const uint8_t* bytes, std::size_t count) {
    ssize_t written = ::write(fd, bytes, count);
    if (written < 0) return errno;
    return static_cast<std::size_t>(written) == count ? 0 : -1;
}

const char* reason_of(int err) { return err > 0 ? std::strerror(err) : "wrote fewer bytes than asked"; }

// Converts the open input `in` into `out_name` (standard output for "-" unless
// `in_place`): creates the output, converts block by block, closes and replaces the
// destination. Names are shown as given. Returns the exit code.
int convert(common::diagnostics& d, const common::descriptor& in, const char* in_name, const char* out_name, bool in_place) {
    const bool to_stdout = !in_place && is_standard_stream(out_name);
    // Written under a temporary name and moved over the destination only at success; a
    // file converted into itself only so.
    common::output_file out;
    if (const char* why = common::converted_output_open(out, out_name, to_stdout, in_place); why != nullptr) {
        common::say_error(d, "\nERROR: Cannot create %s \n", out_name);
        common::error_line(d, out_name, why);
        return 1;
    }

    if (in_place) common::say(d, "\nConverting %s....", in_name);
    else common::say(d, "\nConverting....");
    std::fflush(d.messages);
    line_state state;
    for (;;) {
        ssize_t got = ::read(in.fd, in_block.data(), in_block.size());
        if (got < 0) {
            const int err = errno;
            common::say_error(d, "\nERROR: Cannot read %s \n", in_name);
            common::error_line(d, in_name, std::strerror(err));
            return 1;
        }
        std::size_t produced = got > 0
            ? convert_block(in_block.data(), static_cast<std::size_t>(got), out_block.data(), state)
            : finish(out_block.data(), state);
        const int failed = produced > 0 ? write_all(out.fd, out_block.data(), produced) : 0;
        if (failed != 0) {
            common::say_error(d, "ERROR: Disk full\n");
            common::error_line(d, out_name, reason_of(failed));
            return 1;
        }
        if (got <= 0) break;
    }
    // A write error the system reports only at close is a full disk too; a destination
    // that cannot take the finished file is reported as the create would be.
    if (common::output_close(out) != 0) {
        const int err = errno;
        common::say_error(d, "ERROR: Disk full\n");
        common::error_line(d, out_name, std::strerror(err));
        return 1;
    }
    if (common::output_commit(out) != 0) {
        const int err = errno;
        common::say_error(d, "\nERROR: Cannot create %s \n", out_name);
        common::error_line(d, out_name, std::strerror(err));
        return 1;
    }
    common::say(d, "done.\n");
    return 0;
}

// The two-name form: infile outfile.
int convert_two_names(common::diagnostics& d, const char* in_name, const char* out_name) {
    common::descriptor in(is_standard_stream(in_name) ? ::dup(STDIN_FILENO) : ::open(in_name, O_RDONLY));
    if (in.fd < 0) {
        const int err = errno;
        common::say_error(d, "\nERROR: Cannot open %s \n", in_name);
        common::error_line(d, in_name, std::strerror(err));
        return 1;
    }
    // Writing the output would destroy the input when both are one file, under
    // whatever spelling, link or descriptor.
    const bool to_stdout = is_standard_stream(out_name);
    if (to_stdout ? common::same_open_file(STDOUT_FILENO, in.fd) : common::names_open_file(out_name, in.fd)) {
        common::say_error(d, "\nERROR: %s is the input file \n", out_name);
        common::error_line(d, out_name, "is the input file");
        return 1;
    }
    return convert(d, in, in_name, out_name, false);
}

// --in-place: each file converted into itself, one after another, whatever the others
// gave. Returns the highest exit code of any file.
int convert_in_place(common::diagnostics& d, const std::vector<const char*>& names) {
    int highest = 0;
    for (const char* name : names) {
        common::descriptor in(::open(name, O_RDONLY));
        int code = 0;
        if (in.fd < 0) {
            const int err = errno;
            common::say_error(d, "\nERROR: Cannot open %s \n", name);
            common::error_line(d, name, std::strerror(err));
            code = 1;
        } else if (const char* refusal = common::in_place_refusal(in.fd, name); refusal != nullptr) {
            common::say_error(d, "\nERROR: Cannot create %s \n", name);
            common::error_line(d, name, refusal);
            code = 1;
        } else {
            code = convert(d, in, name, name, true);
        }
        highest = std::max(highest, code);
    }
    return highest;
}

}  // namespace

int run(int argc, char* argv[]) {
    common::diagnostics d{"linemend"};
    if (argc == 2 && common::answer_opening(argv[1], "linemend", program_version, [&] { print_usage(d, false); }))
        return 0;

    common::leading_options s;
    if (!read_command_line(argc, argv, s)) {
        d.quiet = s.quiet;
        print_usage(d, true);
        common::error_line(d, "usage: linemend [-q] infile outfile, or linemend [-q] --in-place FILE...");
        return 1;
    }
    d.quiet = s.quiet;
    if (s.in_place) return convert_in_place(d, s.names);
    // Standard output carries the converted data when outfile is "-"; the messages then
    // go to standard error.
    if (is_standard_stream(s.names[1])) d.messages = stderr;
    return convert_two_names(d, s.names[0], s.names[1]);
}

}  // namespace linemend
