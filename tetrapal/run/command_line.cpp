// The command line and the opening of both files.
#include "tetrapal/run/command_line.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>

#include "common/command_words.h"
#include "common/output_file.h"
#include "common/private_file.h"
#include "common/diagnostics.h"
#include "common/program_opening.h"
#include "common/program_version.h"
#include "tetrapal/formats/tga_reader.h"
#include "tetrapal/run/console.h"
#include "tetrapal/run/conversion_run.h"
#include "tetrapal/run/file_names.h"
#include "tetrapal/run/settings.h"
#include "tetrapal/run/source_rows.h"
#include "tetrapal/tetrapal.h"

namespace tetrapal {

namespace {

// The version the banner and --version name.
const char* const program_version = "1.0";

const char* const banner[2] = {
    "TETRAPAL v1.0  Targa to GIF converter with a tetrahedral colour palette",
    "Uncompressed 24-bit Targa in, GIF87a of up to 256 colours out.",
};

const char* const usage_lines[14] = {
    "  -d       Disable fast color selection.",
    "  -cd##    Set dark contrast limit, 0 - 64.",
    "  -cl##    Set lite contrast limit, 191 - 255.",
    "  -e###    Minimum Error, 8 to 50, default = 20.",
    "  -f       Use Fixed Color Palette.",
    "  -a###    Set color distibution, 50 to 400, default = 100.",
    "  -m###    Set minimum pixel threshold to ###, default = 200 pixels.",
    "  -n###    Maximum colors = ### (default = 256).",
    "  -i##     Input gamma, gamma = ##/10, default is 1.0",
    "  -o##     Output gamma, gamma = ##/10, default is 2.0.",
    "  -r#      Red quantitization, ## = LSB's discarded, default is 3.",
    "  -g#      Green quantitization, ## = LSB's discarded, default is 2.",
    "  -b#      Blue quantitization, ## = LSB's discarded, default is 3.",
    "  -w###    Red, Green, Blue color weighting, default is -w231",
};

void print_banner(common::diagnostics& d)
{
    common::say(d, "%s\n", banner[0]);
    common::say(d, "%s\n\n", banner[1]);
}

// The usage text, on standard output whatever -q says: it is what a run without
// a source answers.
void print_usage()
{
    std::printf(" %s\n\n", "Syntax is: tetrapal [options] src [des]");
    for (const char* line : usage_lines) std::printf("%s\n", line);
}

// -q or --quiet: no banner, progress, counter or report; errors on standard error.
bool is_quiet_switch(const char* arg)
{
    return std::strcmp(arg, "-q") == 0 || std::strcmp(arg, "--quiet") == 0;
}

// True when `name` is an existing regular file that a Targa reader accepts as a
// source. Devices and FIFOs are not read (opened without waiting, then let go).
// The question has a silent reader of its own: no row counter is shown.
bool is_targa_file(const std::string& name)
{
    const int fd = open(name.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        return false;
    }
    file_ptr file(fdopen(fd, "rb"));
    if (!file) {
        close(fd);
        return false;
    }
    tga_reader reader;
    return tga_open(reader, file.get()) == tga_ok && tga_read_block(reader) == tga_ok;
}

using common::is_standard_stream;

// An argument that is a switch: it begins with "-" and is not "-" alone.
bool is_switch(const char* arg)
{
    return arg[0] == '-' && !is_standard_stream(arg);
}

// The file arguments: the source (argv[source], source < argc when there is one) and
// the destination, null when there is none.
struct file_args {
    int source = 0;
    const char* des = nullptr;
};

file_args find_file_args(int argc, char** argv)
{
    file_args f;
    f.source = 1;
    while (f.source < argc && is_switch(argv[f.source])) ++f.source;
    if (f.source + 1 < argc) f.des = argv[f.source + 1];
    return f;
}

// The source's four parts: ".tga" when it has no extension; "-" as it stands.
path_parts source_parts(const char* arg)
{
    path_parts src = split_path(arg);
    if (is_standard_stream(arg)) return src;
    if (src.ext.empty()) src.ext = ".tga";
    return src;
}

// True when the picture goes to standard output: the destination "-", no
// destination after the source "-", or a destination that is the file or pipe
// standard output is open on (as /dev/stdout is).
bool picture_to_stdout(const file_args& f, char** argv)
{
    if (f.des == nullptr) return is_standard_stream(argv[f.source]);
    if (is_standard_stream(f.des)) return true;
    const std::string name = join_path(output_parts(source_parts(argv[f.source]), f.des));
    return common::names_open_file(name.c_str(), STDOUT_FILENO);
}

// The source open for reading: the named file, or for "-" a private copy of
// standard input (the picture is read twice, and a pipe cannot be rewound).
file_ptr open_source(const char* arg, const std::string& name)
{
    if (!is_standard_stream(arg)) return file_ptr(std::fopen(name.c_str(), "rb"));
    common::private_file copy;
    if (common::private_file_copy_of(copy, STDIN_FILENO) != 0) return nullptr;
    file_ptr source(fdopen(copy.fd, "rb"));
    if (source) copy.fd = -1;  // the stream owns it now
    return source;
}

// Why the reader refused a source, in words a script can show.
const char* variant_fault_text(tga_variant_fault f)
{
    switch (f) {
    case tga_variant_fault::short_header: return "the header is cut short";
    case tga_variant_fault::unknown_map_type: return "not a Targa file: unknown colour map type";
    case tga_variant_fault::unknown_image_type: return "not a Targa file: unknown image type";
    case tga_variant_fault::map_missing: return "a colour-mapped image without a colour map";
    case tga_variant_fault::bad_map_entry_size: return "colour map entries of a size that is not read";
    case tga_variant_fault::bad_pixel_depth: return "a pixel depth the image type does not allow";
    case tga_variant_fault::no_pixels: return "a width or height of 0";
    case tga_variant_fault::short_color_map: return "the file ends inside the colour map";
    case tga_variant_fault::no_position: return "the file's position cannot be told";
    case tga_variant_fault::no_memory: return "no memory for the reader";
    case tga_variant_fault::data_ends: return "the pixel data ends early";
    case tga_variant_fault::read_error: return "the file cannot be read";
    case tga_variant_fault::seek_failed: return "the file cannot be sought";
    case tga_variant_fault::run_past_image: return "a run-length packet goes past the image";
    case tga_variant_fault::index_outside_map: return "a pixel names an entry the colour map does not hold";
    case tga_variant_fault::no_such_row: return "a row after the last";
    case tga_variant_fault::ok: break;
    }
    return "not read";
}

const char* tga_fault_text(const tga_reader& r, tga_fault f)
{
    switch (f) {
    case tga_short_header: return "the header is cut short";
    case tga_bad_width: return "a width of 0";
    case tga_no_position: return "the file's position cannot be told";
    case tga_no_memory: return "no memory for the reader";
    case tga_no_rows_left: return "a height of 0";
    case tga_seek_failed: return "the file cannot be sought";
    case tga_short_block: return "the pixel data ends early";
    case tga_variant_header:
    case tga_variant_data: return variant_fault_text(r.variant_fault);
    case tga_ok: break;
    }
    return "not read";
}

}  // namespace

int tetrapal_main(int argc, char** argv)
{
    // --version, --help or -h among the switches answers before anything else is read:
    // the version line alone, or the banner and usage that a run without a source shows.
    common::diagnostics d{"tetrapal"};
    for (int a = 1; a < argc && is_switch(argv[a]); ++a) {
        if (common::answer_opening(argv[a], "tetrapal", program_version, [&d] {
                print_banner(d);
                print_usage();
            })) {
            return 0;
        }
        if (is_quiet_switch(argv[a])) d.quiet = true;
    }

    // Whenever standard output carries the picture, the messages go to standard
    // error in its place. Decided before anything is printed.
    const file_args args = find_file_args(argc, argv);
    const bool picture_on_stdout = args.source < argc && picture_to_stdout(args, argv);
    if (picture_on_stdout) d.messages = stderr;
    const console con = console_start(d);
    print_banner(d);

    // Switches begin with "-" ("-" alone is standard input or output). An argument
    // beginning with "/" is an absolute path here, never a switch, so that
    // `tetrapal /data/pic.tga /tmp/out` reads and writes where it says.
    settings cfg;
    int a = 1;
    for (; a < argc && is_switch(argv[a]); ++a) {
        if (is_quiet_switch(argv[a])) continue;
        if (apply_switch(cfg, con, argv[a]) != 0) {
            common::say_error(d, " Incorrect Switch -? ");
            const std::string unknown = std::string("unknown switch ") + argv[a];
            if (d.quiet) {
                common::error_line(d, unknown.c_str());
            } else {
                std::fflush(d.messages);
                std::fprintf(stderr, "tetrapal: %s\n", unknown.c_str());
            }
            end_console_line(con);
            return 1;
        }
    }

    if (a >= argc) {
        print_usage();
        return 0;
    }

    // Source: the default extension is ".tga".
    const path_parts src = source_parts(argv[a]);
    file_ptr source = open_source(argv[a], join_path(src));
    if (!source) {
        const int err = errno;
        common::say_error(d, " Source File %s%s Not Found\n", src.base.c_str(), src.ext.c_str());
        common::error_line(d, argv[a], std::strerror(err));
        return 1;
    }

    if (cfg.max_colors <= 64) {
        common::say(d, "Converting Image.\n");
    } else if (!cfg.fixed_palette) {
        common::say(d, "Analyzing Image.\n");
    }

    // Output: standard output, the destination's four parts, the source's name in a
    // destination folder, or the source's with ".gif".
    const char* des = a + 1 < argc ? argv[a + 1] : nullptr;
    // Standard output for "-", and for the source "-" alone.
    const bool to_stdout = des != nullptr ? is_standard_stream(des) : picture_on_stdout;
    const path_parts out = to_stdout ? split_path("-") : output_parts(src, des);
    const std::string output_name = join_path(out);
    const char* const output_given = des != nullptr ? des : output_name.c_str();

    // An output that is the source, under any name, would replace the picture.
    const bool names_source = picture_on_stdout ? common::same_open_file(STDOUT_FILENO, fileno(source.get()))
                                                : common::names_open_file(output_name.c_str(), fileno(source.get()));
    // Whether the destination is itself a Targa file that would be lost (as in
    // "tetrapal *.tga"). Standard output is written as it stands.
    const bool output_is_targa = !names_source && !picture_on_stdout && is_targa_file(output_name);

    tga_reader reader;
    tga_fault fault = tga_open(reader, source.get());
    if (fault == tga_ok) fault = load_block(con, reader);
    if (fault != tga_ok) {
        common::say_error(d, "File %s%s not a supported tga file\n", src.base.c_str(), src.ext.c_str());
        common::error_line(d, argv[a], tga_fault_text(reader, fault));
        return 1;
    }
    if (names_source) {
        common::say_error(d, " Output File %s%s Is the Source File\n", out.base.c_str(), out.ext.c_str());
        common::error_line(d, output_given, "is the source file");
        return 1;
    }
    if (output_is_targa) {
        common::say_error(d, " Output File %s%s Is a Targa File\n", out.base.c_str(), out.ext.c_str());
        common::error_line(d, output_given, "is a Targa file, which would be lost");
        return 1;
    }

    // Written under a temporary name and put in place only when the conversion
    // succeeds. Standard output takes the picture only at success: a pipe or
    // terminal through a private file, copied out then, so that a failed run
    // writes no byte of a picture there.
    common::output_file output;
    const int opened = picture_on_stdout ? common::output_open_descriptor(output, STDOUT_FILENO, common::output_seekable)
                                         : common::output_open(output, output_name.c_str());
    if (opened != 0 || common::output_stream(output, "wb") == nullptr) {
        const int err = errno;
        common::say_error(d, " Output File %s%s Cannot be Opened\n", out.base.c_str(), out.ext.c_str());
        common::error_line(d, output_given, std::strerror(err));
        return 1;
    }
    // Unbuffered: every block the writer hands over is one write, and a short
    // write shows at once.
    std::setvbuf(output.stream, nullptr, _IONBF, 0);

    const int status = conversion_run(cfg, con, reader, std::move(source), output, run_names{argv[a], output_given});
    end_console_line(con);
    return status;
}

}  // namespace tetrapal
