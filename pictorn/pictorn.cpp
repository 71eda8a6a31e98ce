// pictorn's driver: the command line, the input and output files, the GIF header, the
// bitmap's layout, then one decoding pass whose pixels go to the bitmap writer.
#include "pictorn/pictorn.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "common/output_file.h"
#include "common/program_version.h"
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
void report_bad_signature(std::FILE* console, const std::array<char, sig_size + 1>& signature) {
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
    std::fprintf(console, "Bad Signature [%s]\n", shown.c_str());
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

// "-" names standard input as the source and standard output as the destination; a
// file of that name is reached as ./-.
bool names_standard_stream(const char* name) { return std::strcmp(name, "-") == 0; }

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
    std::FILE* console;
    uint64_t faults = 0;
};

void put_pixels(void* target, const uint8_t* pixels, uint32_t count) {
    static_cast<decoding*>(target)->writer.putpixels(pixels, count);
}

void perr(void* target, fault) {
    auto* d = static_cast<decoding*>(target);
    ++d->faults;
    std::fprintf(d->console, "error\n");
}

// A file that ends before its image data begin holds no picture: refused as a short
// signature is, before anything is written.
int refuse_cut_file(std::FILE* console, gif_part part) {
    std::fprintf(console, "Bad Read - the file ends inside the %s\n", part_name(part));
    return 255;
}

// The usage line, under the program's name as the system passes it.
void usage(std::FILE* console, const char* name) { std::fprintf(console, "Usage: %s <infile> <outfile>\n", name); }

}  // namespace

int run(int argc, char* argv[]) {
    const char* const arg0 = argc > 0 && argv[0] != nullptr ? argv[0] : "pictorn";
    // --help (or -h) and --version in place of the input: the usage, under the program's
    // file name without its folder, or the version line.
    if (argc >= 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        const char* slash = std::strrchr(arg0, '/');
        usage(stdout, slash != nullptr ? slash + 1 : arg0);
        return 0;
    }
    if (argc >= 2 && std::strcmp(argv[1], "--version") == 0) {
        common::print_version("pictorn", program_version);
        return 0;
    }
    if (argc < 3) {
        usage(stdout, arg0);
        return 1;
    }
    const char* const source_name = argv[1];
    const char* const bitmap_name = argv[2];
    // When standard output carries the bitmap ("-", or a name of the file open there),
    // every message goes to standard error instead.
    const bool to_standard_output = names_standard_stream(bitmap_name);
    std::FILE* const console =
        to_standard_output || common::names_open_file(bitmap_name, STDOUT_FILENO) ? stderr : stdout;
    // Buffered by lines there as standard output is on a terminal, rather than one write
    // for each row's progress line.
    if (console == stderr) std::setvbuf(stderr, nullptr, _IOLBF, 0);
    std::fprintf(console, "\nPictorn %s\n", program_version);

    byte_source in(names_standard_stream(source_name) ? standard_input_stream()
                                                      : std::fopen(source_name, "rb"));
    if (!in.file) {
        std::fprintf(console, "Error opening %s\n", source_name);
        return 1;
    }
    // The output compared with the input already open, whatever name, link or
    // /proc/self/fd entry leads to it.
    const int source_fd = fileno(in.file.get());
    if (to_standard_output ? common::same_open_file(STDOUT_FILENO, source_fd)
                           : common::names_open_file(bitmap_name, source_fd)) {
        std::fprintf(console, "Error opening %s: same file as %s\n", bitmap_name, source_name);
        return 1;
    }

    std::array<char, sig_size + 1> signature{};
    if (in.read(reinterpret_cast<uint8_t*>(signature.data()), sig_size) != sig_size) {
        std::fprintf(console, "Bad Read - not equal to SIG_SIZE\n");
        return 255;
    }
    if (std::memcmp(signature.data(), "GIF", 3) != 0) {
        report_bad_signature(console, signature);
        return 255;
    }

    gif_header gif;
    read_screen_descriptor(in, gif);
    if (gif.ended_in != gif_part::none) return refuse_cut_file(console, gif.ended_in);

    // The output exists only from here on, with the input known to be a GIF. It is
    // written under a temporary name and replaces the destination when the run ends
    // with a bitmap; every other end leaves the destination as it was.
    if (!to_standard_output && names_gif_file(bitmap_name)) {
        std::fprintf(console, "Error opening %s: would overwrite a GIF file\n", bitmap_name);
        return 1;
    }
    common::output_file bitmap;
    bitmap_writer writer;
    writer.console = console;
    // Seekable whatever the destination: a pipe, a FIFO or a terminal gets the bitmap
    // whole, from a private file copied out at the end of a run that keeps it.
    const unsigned flags = common::output_seekable;
    const bool opened = (to_standard_output ? common::output_open_descriptor(bitmap, STDOUT_FILENO, flags)
                                            : common::output_open(bitmap, bitmap_name, flags)) == 0 &&
                        take_stream(bitmap, writer);
    if (!opened) {
        std::fprintf(console, "Error opening %s\n", bitmap_name);
        return 1;
    }
    // Unbuffered: the header and the pre-fill go out through the stream at once, and the
    // rows then go to the same descriptor with positioned writes of their own.
    std::setvbuf(writer.out.get(), nullptr, _IONBF, 0);

    std::fprintf(console, "Dimensions: %u X %u \n", static_cast<unsigned>(gif.screen_width),
                 static_cast<unsigned>(gif.screen_height));
    read_image_header(in, gif);
    // The image data begin with the code size byte; an image without pixels needs none.
    if (gif.ended_in == gif_part::none && gif.width != 0 && gif.height != 0 && in.at_end())
        gif.ended_in = gif_part::code_size;
    if (gif.ended_in != gif_part::none) return refuse_cut_file(console, gif.ended_in);

    const uint16_t cbits = gif.table_bits;
    const uint16_t depth = output_depth(cbits);
    writer.set_header(gif.width, gif.height, depth);
    if (depth != cbits) std::fprintf(console, "%d bits per pixel ==>> %d bits per pixel.\n", cbits, depth);
    const uint16_t colors = static_cast<uint16_t>(1u << cbits);

    // The rows are placed by positioning the output.
    if (!writer.begin()) {
        std::fprintf(console, "Error writing %s\n", bitmap_name);
        return 1;
    }
    if (writer.write_bmphead() != bmphead_size) writer.output_failed = true;
    const std::array<uint8_t, 768> table = gif.has_table ? gif.colortbl : grey_ramp(cbits);
    if (writer.write_color_table(table.data(), cbits) != rgb_size << depth) writer.output_failed = true;

    writer.set_row_order(gif.height, (gif.iflags & flag_interlaced) != 0);
    std::fprintf(console, "%d colors.\n", colors);

    if (!writer.alloc_row_buffer()) {
        std::fprintf(console, "Not enough memory for a row of %u pixels\n", static_cast<unsigned>(gif.width));
        return 1;
    }
    std::fprintf(console, "Initializing File...\r");
    writer.prefill();
    std::fprintf(console, "Initializing File...\r");

    decoding pass{writer, console};
    if (gif.width != 0 && gif.height != 0 && !decompress(in, pixel_sink{&pass, put_pixels, perr})) {
        std::fprintf(console, "Not enough memory for decoding\n");
        return 1;
    }
    in.file.reset();
    // The messages so far come before the bitmap where both go to one terminal.
    std::fflush(console);
    // A bitmap that did not reach the disk whole is not a finished conversion, and
    // does not replace the destination.
    if (!writer.close() || common::output_commit(bitmap) != 0) {
        std::fprintf(console, "Error writing %s\n", bitmap_name);
        return 1;
    }
    // Damaged image data still give the bitmap of what could be decoded, with a
    // status that says it is not the whole picture. A row without pixels is never
    // missing.
    const bool ended_early = gif.width != 0 && writer.rows_done < gif.height;
    if (ended_early) {
        std::fprintf(console, "Image data end after %u of %u rows\n", static_cast<unsigned>(writer.rows_done),
                     static_cast<unsigned>(gif.height));
    }
    std::fprintf(console, "Finished.        \n");
    return ended_early || pass.faults != 0 ? 2 : 0;
}

}  // namespace pictorn
