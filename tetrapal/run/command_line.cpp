// The command line and the opening of both files.
#include "tetrapal/run/command_line.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <utility>

#include "common/output_file.h"
#include "common/private_file.h"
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

void print_banner()
{
    std::printf("%s\n", banner[0]);
    std::printf("%s\n\n", banner[1]);
}

void print_usage()
{
    std::printf(" %s\n\n", "Syntax is: tetrapal [options] src [des]");
    for (const char* line : usage_lines) std::printf("%s\n", line);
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

// "-" names standard input as the source and standard output as the
// destination; a file of that name is reached as ./-.
bool is_standard_stream(const char* arg)
{
    return arg[0] == '-' && arg[1] == '\0';
}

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

// When standard output carries the picture, the messages go to standard error in
// its place and the picture through a copy of the original descriptor. Done before
// anything is printed. The copy's number, or -1 when standard output keeps the
// messages.
int take_stdout_for_picture(int argc, char** argv)
{
    const file_args f = find_file_args(argc, argv);
    if (f.source >= argc || !picture_to_stdout(f, argv)) return -1;
    std::fflush(stdout);
    const int picture = fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
    if (picture < 0) return -1;
    if (dup2(STDERR_FILENO, STDOUT_FILENO) < 0) {
        close(picture);
        return -1;
    }
    return picture;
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

}  // namespace

int tetrapal_main(int argc, char** argv)
{
    // --version, --help or -h among the switches answers before anything else is read:
    // the version line alone, or the banner and usage that a run without a source shows.
    for (int a = 1; a < argc && is_switch(argv[a]); ++a) {
        if (std::strcmp(argv[a], "--version") == 0) {
            common::print_version("tetrapal", program_version);
            return 0;
        }
        if (std::strcmp(argv[a], "--help") == 0 || std::strcmp(argv[a], "-h") == 0) {
            print_banner();
            print_usage();
            return 0;
        }
    }

    const int picture_fd = take_stdout_for_picture(argc, argv);
    const console con = console_start();
    print_banner();

    // Switches begin with "-" ("-" alone is standard input or output). An argument
    // beginning with "/" is an absolute path here, never a switch, so that
    // `tetrapal /data/pic.tga /tmp/out` reads and writes where it says.
    settings cfg;
    int a = 1;
    for (; a < argc && is_switch(argv[a]); ++a) {
        if (apply_switch(cfg, con, argv[a]) != 0) {
            std::printf(" Incorrect Switch -? ");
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
        std::printf(" Source File %s%s Not Found\n", src.base.c_str(), src.ext.c_str());
        return 1;
    }

    if (cfg.max_colors <= 64) {
        std::printf("Converting Image.\n");
    } else if (!cfg.fixed_palette) {
        std::printf("Analyzing Image.\n");
    }

    // Output: standard output, the destination's four parts, the source's name in a
    // destination folder, or the source's with ".gif".
    const char* des = a + 1 < argc ? argv[a + 1] : nullptr;
    path_parts out;
    if (des != nullptr && is_standard_stream(des)) {
        out.base = "-";
    } else if (des != nullptr || picture_fd < 0) {
        out = output_parts(src, des);
    } else {
        out.base = "-";  // the source "-" alone: standard output
    }
    const std::string output_name = join_path(out);

    // An output that is the source, under any name, would replace the picture.
    const bool names_source = picture_fd >= 0 ? common::same_open_file(picture_fd, fileno(source.get()))
                                              : common::names_open_file(output_name.c_str(), fileno(source.get()));
    // Whether the destination is itself a Targa file that would be lost (as in
    // "tetrapal *.tga"). Standard output is written as it stands.
    const bool output_is_targa = !names_source && picture_fd < 0 && is_targa_file(output_name);

    tga_reader reader;
    if (tga_open(reader, source.get()) != tga_ok || load_block(con, reader) != tga_ok) {
        std::printf("File %s%s not a supported tga file\n", src.base.c_str(), src.ext.c_str());
        return 1;
    }
    if (names_source) {
        std::printf(" Output File %s%s Is the Source File\n", out.base.c_str(), out.ext.c_str());
        return 1;
    }
    if (output_is_targa) {
        std::printf(" Output File %s%s Is a Targa File\n", out.base.c_str(), out.ext.c_str());
        return 1;
    }

    // Written under a temporary name and put in place only when the conversion succeeds.
    // Standard output takes the picture only at success: a pipe or terminal through a
    // private file, copied out then; a failed run writes no byte of a picture there.
    common::output_file output;
    const int opened = picture_fd >= 0 ? common::output_open_descriptor(output, picture_fd, common::output_seekable)
                                       : common::output_open(output, output_name.c_str());
    if (opened != 0 || common::output_stream(output, "wb") == nullptr) {
        std::printf(" Output File %s%s Cannot be Opened\n", out.base.c_str(), out.ext.c_str());
        return 1;
    }
    // Unbuffered: every block the writer hands over is one write, and a short
    // write shows at once.
    std::setvbuf(output.stream, nullptr, _IONBF, 0);

    const int status = conversion_run(cfg, con, reader, std::move(source), output);
    end_console_line(con);
    return status;
}

}  // namespace tetrapal
