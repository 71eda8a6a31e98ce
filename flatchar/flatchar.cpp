// flatchar's driver: the command line, the opens and checks, the conversion loop and its
// messages, for the two-name form and for files converted in place.
#include "flatchar/flatchar.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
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
#include "flatchar/char_map.h"
#include "flatchar/utf8_check.h"

namespace flatchar {

namespace {

std::array<uint8_t, block_size> transfer_buffer;

constexpr const char* program_version = "1.00";

// What the command line asks for: the names are INFILE OUTFILE, or the files converted
// in place.
struct settings {
    common::leading_options options;     // -q, --in-place and the names
    const char* map_path = nullptr;      // MAPFILE, or --map MAPFILE
};

using common::is_standard_stream;

void print_banner(common::diagnostics& d) {
    common::say(d, "\n\nFLATCHAR Version %s", program_version);
    common::say(d, "\n\nCharacter map filter for code page 437 text.");
    common::say(d, "\nFree software: copy, change and share it.");
}

// The usage text, shown for --help and, as an error, for a wrong command line.
void print_usage(common::diagnostics& d, bool as_error) {
    auto show = as_error ? common::say_error : common::say;
    show(d, "\n\nFLATCHAR is used to convert HIGH ASCII characters in a");
    show(d, "\ntext file to eqivalent standard ASCII characters, using");
    show(d, "\nan optional alternate character map file if desired.");
    show(d, "\n\nUSAGE:  FLATCHAR INFILE OUTFILE [MAPFILE]\n");
}

// Reads the options that come before the names: -q or --quiet, --in-place, --map MAPFILE,
// and "--", after which every argument is a name. Returns false for a command line of the
// wrong shape: the two-name form takes two or three names (the third the map file), the
// in-place form at least one, and --map only with --in-place.
bool read_command_line(int argc, char* argv[], settings& s) {
    const bool read = common::read_leading_options(argc, argv, s.options, [&](int& a) {
        if (std::strcmp(argv[a], "--map") != 0) return common::own_option::not_one;
        if (a + 1 >= argc || s.map_path != nullptr) return common::own_option::wrong;
        s.map_path = argv[++a];
        return common::own_option::taken;
    });
    if (!read) return false;
    const std::vector<const char*>& names = s.options.names;
    if (s.options.in_place) return !names.empty();
    if (s.map_path != nullptr) return false;
    if (names.size() == 3) s.map_path = names[2];
    return names.size() == 2 || names.size() == 3;
}

// Why the output could not be created or opened, found without creating or emptying
// anything: asked only when the input failed, so that the message can name both. An
// errno value, or 0 when it could.
int output_refusal(const char* path) {
    struct stat st {};
    if (stat(path, &st) == 0) {
        if (S_ISDIR(st.st_mode)) return EISDIR;
        return access(path, W_OK) == 0 ? 0 : errno;
    }
    if (errno != ENOENT) return errno;
    std::string folder = path;
    const std::string::size_type slash = folder.rfind('/');
    folder = slash == std::string::npos ? "." : slash == 0 ? "/" : folder.substr(0, slash);
    return access(folder.c_str(), W_OK | X_OK) == 0 ? 0 : errno;
}

// Opens the map file, refuses one that the output would overwrite (`overwrites`, when
// given), and reads it into char_map. Returns 0 or the exit code, its messages said.
template <class Overwrites>
int load_map(common::diagnostics& d, const char* map_path, const char* out_path, Overwrites&& overwrites) {
    const std::string map_name = upper_name(map_path);
    common::file_ptr map(std::fopen(map_path, "rb"));
    if (!map) {
        const int err = errno;
        common::say_error(d, "\n\nERROR:  Unable to open %s\n", map_name.c_str());
        common::error_line(d, map_path, std::strerror(err));
        return exit_open;
    }
    if (out_path != nullptr && overwrites(fileno(map.get()))) {
        common::say_error(d, "\n\nERROR:  Output %s would overwrite %s\n", upper_name(out_path).c_str(),
                          map_name.c_str());
        common::error_line(d, out_path, ("would overwrite " + std::string(map_path)).c_str());
        return exit_open;
    }
    // One request of 257 bytes: exactly 256 come back only from a file of exactly 256.
    const long got = read_map(fileno(map.get()));
    const int err = errno;
    map.reset();
    if (got != static_cast<long>(map_size)) {
        common::say_error(d, "\n\nERROR:  Invalid remap character set\n");
        common::error_line(d, map_path, got < 0 ? std::strerror(err) : "not exactly 256 bytes long");
        return exit_bad_map;
    }
    return exit_ok;
}

// Converts the open input `in` (on `in_fd`) into `out_path` (standard output when
// `to_stdout`; the input file itself when `in_place`): creates the output, runs the
// conversion loop, reports, closes and, after a run without error, replaces the
// destination. `in_path` and `out_path` are the names as given. Returns the exit code.
int convert(common::diagnostics& d, common::file_ptr& in, int in_fd, const char* in_path, const char* out_path,
            bool to_stdout, bool in_place) {
    const std::string in_name = upper_name(in_path);
    const std::string out_name = upper_name(out_path);

    // Written under a temporary name and moved over the destination only at success; a
    // file converted into itself only so.
    common::output_file out;
    if (const char* why = common::converted_output_open(out, out_path, to_stdout, in_place); why != nullptr) {
        common::say_error(d, "\n\nERROR:  Unable to create/open %s\n", out_name.c_str());
        common::error_line(d, out_path, why);
        return exit_open;
    }

    common::say(d, "\n\nConverting HIGH ASCII characters in %s to\nstandard ASCII and writing them to %s...",
                in_name.c_str(), out_name.c_str());
    std::fflush(d.messages);

    const int out_fd = out.fd;
    ssize_t read_count = 1;
    ssize_t write_count = 1;
    int read_errno = 0;
    int write_errno = 0;
    utf8_check utf8;
    while (write_count > 0 && write_count == read_count) {
        read_count = read(in_fd, transfer_buffer.data(), transfer_buffer.size());
        if (read_count < 0) read_errno = errno;
        if (read_count <= 0) break;
        utf8_feed(utf8, transfer_buffer.data(), static_cast<std::size_t>(read_count));
        convert_block(transfer_buffer.data(), static_cast<std::size_t>(read_count), char_map.data());
        write_count = write(out_fd, transfer_buffer.data(), static_cast<std::size_t>(read_count));
        if (write_count < 0) write_errno = errno;
    }

    common::say(d, "\nFinished!");

    int code = exit_ok;
    if (write_count == -1) {
        common::say_error(d, "\n\nERROR:  Writing to %s - %s", out_name.c_str(), std::strerror(write_errno));
        common::error_line(d, out_path, std::strerror(write_errno));
        code = exit_transfer;
    }
    if (read_count == -1) {
        common::say_error(d, "\n\nERROR:  Reading from %s - %s", in_name.c_str(), std::strerror(read_errno));
        common::error_line(d, in_path, std::strerror(read_errno));
        code = exit_transfer;
    }
    if (read_count > 0 && write_count != -1 && write_count != read_count) {
        common::say_error(d, "\n\nERROR:  Writing to %s", out_name.c_str());
        common::error_line(d, out_path, "wrote fewer bytes than asked");
        code = exit_transfer;
    }

    if (common::output_close(out) != 0) {
        const int err = errno;
        if (code == exit_ok) {
            common::say_error(d, "\n\nERROR:  Closing %s", out_name.c_str());
            common::error_line(d, out_path, std::strerror(err));
            code = exit_close;
        }
    }
    if (in && std::fclose(in.release()) != 0) {
        const int err = errno;
        if (code == exit_ok) {
            common::say_error(d, "\n\nERROR:  Closing %s", in_name.c_str());
            common::error_line(d, in_path, std::strerror(err));
            code = exit_close;
        }
    }
    // Only a run without any error replaces the destination; otherwise the output's
    // destructor removes the temporary file.
    if (code == exit_ok && common::output_commit(out) != 0) {
        const int err = errno;
        common::say_error(d, "\n\nERROR:  Closing %s", out_name.c_str());
        common::error_line(d, out_path, std::strerror(err));
        code = exit_close;
    }
    common::say(d, "\n");
    // Text in UTF-8 comes out as junk through a map made for code page 437; it is still
    // converted, as asked, and the user told.
    if (read_count == 0 && looks_like_utf8(utf8)) common::note(d, in_path, "input looks like UTF-8, not code page 437");
    return code;
}

// The two-name form: INFILE OUTFILE [MAPFILE].
int convert_two_names(common::diagnostics& d, const settings& s) {
    const char* in_path = s.options.names[0];
    const char* out_path = s.options.names[1];
    const std::string in_name = upper_name(in_path);
    const std::string out_name = upper_name(out_path);
    const bool from_stdin = is_standard_stream(in_path);
    const bool to_stdout = is_standard_stream(out_path);

    // Writing the output would destroy a file it is also reading, under whatever name
    // or descriptor.
    auto output_overwrites = [&](int fd) {
        return to_stdout ? common::same_open_file(STDOUT_FILENO, fd) : common::names_open_file(out_path, fd);
    };

    // The input and the map are opened, and the map checked, before the output exists:
    // a run that fails on them leaves the destination as it was.
    common::file_ptr in(from_stdin ? nullptr : std::fopen(in_path, "rb"));
    if (!from_stdin && !in) {
        const int in_err = errno;
        const int out_err = to_stdout ? 0 : output_refusal(out_path);
        common::say_error(d, "\n\nERROR:  Unable to open %s", in_name.c_str());
        if (out_err != 0) common::say_error(d, " or create/open %s", out_name.c_str());
        common::say_error(d, "\n");
        common::error_line(d, in_path, std::strerror(in_err));
        if (out_err != 0) common::error_line(d, out_path, std::strerror(out_err));
        return exit_open;
    }
    const int in_fd = from_stdin ? STDIN_FILENO : fileno(in.get());
    if (output_overwrites(in_fd)) {
        common::say_error(d, "\n\nERROR:  Output %s would overwrite %s\n", out_name.c_str(), in_name.c_str());
        common::error_line(d, out_path, ("would overwrite " + std::string(in_path)).c_str());
        return exit_open;
    }
    if (s.map_path != nullptr) {
        const int code = load_map(d, s.map_path, out_path, output_overwrites);
        if (code != exit_ok) return code;
    }
    return convert(d, in, in_fd, in_path, out_path, to_stdout, false);
}

// --in-place: each file converted into itself, one after another, whatever the others
// gave. Returns the highest exit code of any file.
int convert_in_place(common::diagnostics& d, const settings& s) {
    if (s.map_path != nullptr) {
        const int code = load_map(d, s.map_path, nullptr, [](int) { return false; });
        if (code != exit_ok) return code;
    }
    int highest = exit_ok;
    for (const char* path : s.options.names) {
        const std::string name = upper_name(path);
        common::file_ptr in(std::fopen(path, "rb"));
        int code = exit_ok;
        if (!in) {
            const int err = errno;
            common::say_error(d, "\n\nERROR:  Unable to open %s\n", name.c_str());
            common::error_line(d, path, std::strerror(err));
            code = exit_open;
        } else if (const char* refusal = common::in_place_refusal(fileno(in.get()), path); refusal != nullptr) {
            common::say_error(d, "\n\nERROR:  Unable to create/open %s\n", name.c_str());
            common::error_line(d, path, refusal);
            code = exit_open;
        } else {
            code = convert(d, in, fileno(in.get()), path, path, false, true);
        }
        highest = std::max(highest, code);
    }
    return highest;
}

}  // namespace

std::string upper_name(const char* name) {
    std::string upper(name);
    for (char& c : upper)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return upper;
}

int run(int argc, char* argv[]) {
    common::diagnostics d{"flatchar"};
    if (argc == 2 && common::answer_opening(argv[1], "flatchar", program_version, [&] {
            print_banner(d);
            print_usage(d, false);
        }))
        return exit_ok;

    settings s;
    const bool well_formed = read_command_line(argc, argv, s);
    d.quiet = s.options.quiet;
    // Standard output carries the converted data when OUTFILE is "-"; the messages then
    // go to standard error.
    if (well_formed && !s.options.in_place && is_standard_stream(s.options.names[1])) d.messages = stderr;

    print_banner(d);
    if (!well_formed) {
        print_usage(d, true);
        common::error_line(d, "usage: flatchar [-q] INFILE OUTFILE [MAPFILE], or flatchar [-q] --in-place "
                              "[--map MAPFILE] FILE...");
        return exit_usage;
    }
    return s.options.in_place ? convert_in_place(d, s) : convert_two_names(d, s);
}

}  // namespace flatchar
