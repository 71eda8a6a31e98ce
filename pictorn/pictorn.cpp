// pictorn's driver: the command line, the input and output files, the GIF header, the
// bitmap's layout, then one decoding pass whose pixels go to the bitmap writer.
// Messages go through common/diagnostics.h: under -q only the errors, on standard error.
#include "pictorn/pictorn.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "common/command_words.h"
#include "common/diagnostics.h"
#include "common/output_file.h"
#include "common/program_opening.h"
#include "pictorn/bitmap_writer.h"
#include "pictorn/byte_source.h"
#include "pictorn/gif_header.h"
#include "pictorn/lzw.h"

namespace pictorn {

namespace {

constexpr std::size_t sig_size = 6;

// The version the banner and --version name.
const char* const program_version = "1.01";

// "Bad Signature [%s]\n" with the six bytes read; a byte outside the printable range
// 0x20..0x7E shows as \xNN, so that no control byte of the file reaches the terminal.
void report_bad_signature(common::diagnostics& d, const std::array<char, sig_size + 1>& signature) {
    std::string shown;
    for (std::size_t i = 0; i < sig_size; ++i) {
        const auto byte = static_cast<unsigned char>(signature[i]);
        if (byte >= 0x20 && byte <= 0x7E) {
            shown += static_cast<char>(byte);
        } else {
            std::array<char, 5> hex{};
            std::snprintf(hex.data(), hex.size(), "\\x%02X", static_cast<unsigned>(byte));
            shown += hex.data();
        }
    }
    common::say_error(d, "Bad Signature [%s]\n", shown.c_str());
}

// True when `name` is an existing regular file that begins with a GIF signature and
// version. Devices and FIFOs are not read (opened without waiting, then let go).
bool names_gif_file(const char* name) {
    const int fd = open(name, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st {};
    std::array<char, sig_size> start{};
    bool gif = false;
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) &&
        read(fd, start.data(), start.size()) == static_cast<ssize_t>(start.size()))
        gif = std::memcmp(start.data(), "GIF87a", sig_size) == 0 || std::memcmp(start.data(), "GIF89a", sig_size) == 0;
    close(fd);
    return gif;
}

// The output's stream goes to the writer; `out` keeps the temporary and final names
// until it is committed or discarded.
bool take_stream(common::output_file& out, bitmap_writer& writer) {
    std::FILE* stream = common::output_stream(out, "wb");
    if (stream == nullptr) return false;
    writer.out.reset(stream);
    out.stream = nullptr;
    out.fd = -1;
    return true;
}

// A stream of its own over a copy of standard input, so that closing it leaves the
// standard descriptor open.
std::FILE* standard_input_stream() {
    const int copy = fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 0);
    if (copy < 0) return nullptr;
    std::FILE* stream = fdopen(copy, "rb");
    if (stream == nullptr) close(copy);
    return stream;
}

// The decoder's results: pixels to the bitmap writer, and "error\n" for each fault.
struct decoding {
    bitmap_writer& writer;
    common::diagnostics& d;
    uint64_t faults = 0;
};

void put_pixels(void* target, const uint8_t* pixels, uint32_t count) {
    static_cast<decoding*>(target)->writer.putpixels(pixels, count);
}

void perr(void* target, fault) {
    auto* d = static_cast<decoding*>(target);
    ++d->faults;
    common::say_error(d->d, "error\n");
}

// Why reading `in` stopped: the system's reason after a read error, else `fallback`.
std::string read_reason(byte_source& in, const std::string& fallback) {
    return std::ferror(in.file.get()) != 0 && errno != 0 ? std::strerror(errno) : fallback;
}

// A file that ends before its image data begin holds no picture: refused as a short
// signature is, before anything is written.
int refuse_cut_file(common::diagnostics& d, byte_source& in, const char* source_name, gif_part part) {
    const std::string reason = read_reason(in, std::string("the file ends inside the ") + part_name(part));
    common::say_error(d, "Bad Read - the file ends inside the %s\n", part_name(part));
    common::error_line(d, source_name, reason.c_str());
    return 255;
}

// "Error writing OUT", with the system's reason for the first failed write, if any.
int refuse_unwritten(common::diagnostics& d, const char* bitmap_name, int err) {
    common::say_error(d, "Error writing %s\n", bitmap_name);
    common::error_line(d, bitmap_name, err != 0 ? std::strerror(err) : "could not be written whole");
    return 1;
}

// The usage line, under the program's name as the system passes it.
void usage(std::FILE* console, const char* name) { std::fprintf(console, "Usage: %s <infile> <outfile>\n", name); }

// -q or --quiet: no banner, dimensions, progress or report; errors on standard error.
bool is_quiet_switch(const char* arg) { return std::strcmp(arg, "-q") == 0 || std::strcmp(arg, "--quiet") == 0; }

}  // namespace

int run(int argc, char* argv[]) {
    const char* const arg0 = argc > 0 && argv[0] != nullptr ? argv[0] : "pictorn";
    common::diagnostics d{"pictorn"};
    // The options come before the names: -q or --quiet, --help (or -h) and --version,
    // answered where they stand (the usage under the program's file name without its
    // folder, or the version line), and "--", after which every argument is a name.
    int a = 1;
    for (; a < argc; ++a) {
        if (common::answer_opening(argv[a], "pictorn", program_version, [arg0] {
                const char* slash = std::strrchr(arg0, '/');
                usage(stdout, slash != nullptr ? slash + 1 : arg0);
            }))
            return 0;
        if (is_quiet_switch(argv[a])) {
            d.quiet = true;
        } else {
            if (std::strcmp(argv[a], "--") == 0) ++a;
            break;
        }
    }
    if (argc - a < 2) {
        common::say_error(d, "Usage: %s <infile> <outfile>\n", arg0);
        common::error_line(d, "usage: pictorn [-q] <infile> <outfile>");
        return 1;
    }
    const char* const source_name = argv[a];
    const char* const bitmap_name = argv[a + 1];
    // When standard output carries the bitmap ("-", or a name of the file open there),
    // every message goes to standard error instead.
    const bool to_standard_output = common::is_standard_stream(bitmap_name);
    if (to_standard_output || common::names_open_file(bitmap_name, STDOUT_FILENO)) d.messages = stderr;
    std::FILE* const console = d.messages;
    // Buffered by lines there as standard output is on a terminal, rather than one write
    // for each row's progress line.
    if (console == stderr) std::setvbuf(stderr, nullptr, _IOLBF, 0);
    common::say(d, "\nPictorn %s\n", program_version);

    byte_source in(common::is_standard_stream(source_name) ? standard_input_stream()
                                                      : std::fopen(source_name, "rb"));
    if (!in.file) {
        const int err = errno;
        common::say_error(d, "Error opening %s\n", source_name);
        common::error_line(d, source_name, std::strerror(err));
        return 1;
    }
    // The output compared with the input already open, whatever name, link or
    // /proc/self/fd entry leads to it.
    const int source_fd = fileno(in.file.get());
    if (to_standard_output ? common::same_open_file(STDOUT_FILENO, source_fd)
                           : common::names_open_file(bitmap_name, source_fd)) {
        common::say_error(d, "Error opening %s: same file as %s\n", bitmap_name, source_name);
        common::error_line(d, bitmap_name, (std::string("same file as ") + source_name).c_str());
        return 1;
    }

    std::array<char, sig_size + 1> signature{};
    errno = 0;
    if (in.read(reinterpret_cast<uint8_t*>(signature.data()), sig_size) != sig_size) {
        const std::string reason = read_reason(in, "shorter than a GIF signature (6 bytes)");
        common::say_error(d, "Bad Read - not equal to SIG_SIZE\n");
        common::error_line(d, source_name, reason.c_str());
        return 255;
    }
    if (std::memcmp(signature.data(), "GIF", 3) != 0) {
        report_bad_signature(d, signature);
        common::error_line(d, source_name, "not a GIF file");
        return 255;
    }

    gif_header gif;
    read_screen_descriptor(in, gif);
    if (gif.ended_in != gif_part::none) return refuse_cut_file(d, in, source_name, gif.ended_in);

    // The output exists only from here on, with the input known to be a GIF. It is
    // written under a temporary name and replaces the destination when the run ends
    // with a bitmap; every other end leaves the destination as it was.
    if (!to_standard_output && names_gif_file(bitmap_name)) {
        common::say_error(d, "Error opening %s: would overwrite a GIF file\n", bitmap_name);
        common::error_line(d, bitmap_name, "would overwrite a GIF file");
        return 1;
    }
    common::output_file bitmap;
    bitmap_writer writer;
    writer.console = d.quiet ? nullptr : console;
    // Seekable whatever the destination: a pipe, a FIFO or a terminal gets the bitmap
    // whole, from a private file copied out at the end of a run that keeps it.
    const unsigned flags = common::output_seekable;
    const bool opened = (to_standard_output ? common::output_open_descriptor(bitmap, STDOUT_FILENO, flags)
                                            : common::output_open(bitmap, bitmap_name, flags)) == 0 &&
                        take_stream(bitmap, writer);
    if (!opened) {
        const int err = errno;
        common::say_error(d, "Error opening %s\n", bitmap_name);
        common::error_line(d, bitmap_name, std::strerror(err));
        return 1;
    }
    // Unbuffered: the header and the pre-fill go out through the stream at once, and the
    // rows then go to the same descriptor with positioned writes of their own.
    std::setvbuf(writer.out.get(), nullptr, _IONBF, 0);

    common::say(d, "Dimensions: %u X %u \n", static_cast<unsigned>(gif.screen_width),
                 static_cast<unsigned>(gif.screen_height));
    read_image_header(in, gif);
    // The image data begin with the code size byte; an image without pixels needs none.
    if (gif.ended_in == gif_part::none && gif.width != 0 && gif.height != 0 && in.at_end())
        gif.ended_in = gif_part::code_size;
    if (gif.ended_in != gif_part::none) return refuse_cut_file(d, in, source_name, gif.ended_in);

    const uint16_t cbits = gif.table_bits;
    const uint16_t depth = output_depth(cbits);
    writer.set_header(gif.width, gif.height, depth);
    if (depth != cbits) common::say(d, "%d bits per pixel ==>> %d bits per pixel.\n", cbits, depth);
    const uint16_t colors = static_cast<uint16_t>(1u << cbits);

    // The rows are placed by positioning the output.
    if (!writer.begin()) return refuse_unwritten(d, bitmap_name, writer.output_errno);
    if (writer.write_bmphead() != bmphead_size) writer.fail();
    const std::array<uint8_t, 768> table = gif.has_table ? gif.colortbl : grey_ramp(cbits);
    if (writer.write_color_table(table.data(), cbits) != rgb_size << depth) writer.fail();

    writer.set_row_order(gif.height, (gif.iflags & flag_interlaced) != 0);
    common::say(d, "%d colors.\n", colors);

    if (!writer.alloc_row_buffer()) {
        common::say_error(d, "Not enough memory for a row of %u pixels\n", static_cast<unsigned>(gif.width));
        common::error_line(d, source_name, std::strerror(ENOMEM));
        return 1;
    }
    common::say(d, "Initializing File...\r");
    writer.prefill();
    common::say(d, "Initializing File...\r");

    decoding pass{writer, d};
    if (gif.width != 0 && gif.height != 0 && !decompress(in, pixel_sink{&pass, put_pixels, perr})) {
        common::say_error(d, "Not enough memory for decoding\n");
        common::error_line(d, source_name, std::strerror(ENOMEM));
        return 1;
    }
    in.file.reset();
    // The messages so far come before the bitmap where both go to one terminal.
    std::fflush(console);
    // A bitmap that did not reach the disk whole is not a finished conversion, and
    // does not replace the destination.
    if (!writer.close()) return refuse_unwritten(d, bitmap_name, writer.output_errno);
    if (common::output_commit(bitmap) != 0) return refuse_unwritten(d, bitmap_name, errno);
    // Damaged image data still give the bitmap of what could be decoded, with a
    // status that says it is not the whole picture. A row without pixels is never
    // missing.
    const bool ended_early = gif.width != 0 && writer.rows_done < gif.height;
    if (ended_early) {
        common::say_error(d, "Image data end after %u of %u rows\n", static_cast<unsigned>(writer.rows_done),
                          static_cast<unsigned>(gif.height));
    }
    const bool damaged = ended_early || pass.faults != 0;
    if (damaged) common::error_line(d, source_name, "damaged image data; the bitmap holds what could be decoded");
    common::say(d, "Finished.        \n");
    return damaged ? 2 : 0;
}

}  // namespace pictorn
