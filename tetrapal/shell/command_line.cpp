// The command line and the opening of both files.
#include "tetrapal/shell/command_line.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>

#include "common/output_file.h"
#include "common/program_version.h"
#include "tetrapal/shell/console.h"
#include "tetrapal/shell/conversion_run.h"
#include "tetrapal/shell/file_names.h"
#include "tetrapal/shell/tga_reader.h"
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

// The switch argument being applied, for the notes of values replaced.
const char* switch_arg = "";

// The number of text, or `other` when it lies outside lo..hi.
int16_t ranged(const char* text, int64_t lo, int64_t hi, int16_t other)
{
    const int64_t v = read_number(text);
    if (v < lo || v > hi) {
        note_out_of_range(switch_arg, lo, hi, other);
        return other;
    }
    return static_cast<int16_t>(v);
}

// One weight from a -w character: its value minus that of "0", kept to 1..8.
// The character is signed, so a byte above 127 counts below 1.
int16_t weight_of(char ch)
{
    int v = static_cast<signed char>(ch) - '0';
    if (v < 1) v = 1;
    if (v > 8) v = 8;
    return static_cast<int16_t>(v);
}

// True when a -w character gives the weight its digit says, 1 to 8.
bool weight_kept(char ch)
{
    return ch >= '1' && ch <= '8';
}

void apply_weights(const char* text)
{
    if (std::strlen(text) < 3) {
        note_weights(switch_arg, "has fewer than three digits", red_weight, green_weight, blue_weight);
        return;
    }
    const int16_t r = weight_of(text[0]);
    const int16_t g = weight_of(text[1]);
    const int16_t b = weight_of(text[2]);
    if (r + g + b > 10) {
        red_weight = default_settings.red_weight;
        green_weight = default_settings.green_weight;
        blue_weight = default_settings.blue_weight;
        note_weights(switch_arg, "adds up to more than 10", red_weight, green_weight, blue_weight);
    } else {
        red_weight = r;
        green_weight = g;
        blue_weight = b;
        if (!weight_kept(text[0]) || !weight_kept(text[1]) || !weight_kept(text[2])) {
            note_weights(switch_arg, "has weights outside 1..8", r, g, b);
        }
    }
}

// True when `name` is an existing regular file that the Targa reader accepts as a
// source. Devices and FIFOs are not read (opened without waiting, then let go). The
// reader is left pointing at no file.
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
    const bool accepted = tga_open(file.get()) == 0;
    tga_file = nullptr;
    return accepted;
}

}  // namespace

int64_t read_number(const char* text)
{
    constexpr int64_t ceiling = int64_t{1} << 40;  // far beyond every range
    const char* p = text;
    while (*p != '\0' && std::isspace(static_cast<unsigned char>(*p)) != 0) ++p;
    bool negative = false;
    if (*p == '+' || *p == '-') {
        negative = *p == '-';
        ++p;
    }
    int64_t v = 0;
    while (*p >= '0' && *p <= '9') {
        if (v < ceiling) v = v * 10 + (*p - '0');
        ++p;
    }
    return negative ? -v : v;
}

int16_t apply_switch(const char* arg)
{
    const char letter = static_cast<char>(std::tolower(static_cast<unsigned char>(arg[1])));
    const char* value = arg[1] == '\0' ? arg + 1 : arg + 2;
    switch_arg = arg;
    switch (letter) {
    case 'd':
        fast_select = false;
        return 0;
    case 'f':
        fixed_palette = true;
        return 0;
    case 'c':
        if (value[0] == 'd' || value[0] == 'D') {
            dark_limit = ranged(value + 1, 0, 64, default_settings.dark_limit);
        } else if (value[0] == '\0') {
            lite_limit = default_settings.lite_limit;  // "-c" alone: no number to read
        } else {
            lite_limit = ranged(value + 1, 191, 255, default_settings.lite_limit);
        }
        return 0;
    case 'e':
        min_error = ranged(value, 8, 50, default_settings.min_error);
        return 0;
    case 'a':
        distribution = ranged(value, 50, 400, default_settings.distribution);
        return 0;
    case 'm':
        min_pixels = ranged(value, 1, 32000, default_settings.min_pixels);
        return 0;
    case 'n':
        max_colors = value[0] == '\0' ? int16_t{255} : ranged(value, 64, 256, default_settings.max_colors);
        return 0;
    case 'i':
        input_gamma = ranged(value, 10, 30, default_settings.input_gamma);
        return 0;
    case 'o':
        if (value[0] == '\0') {
            output_gamma = default_settings.output_gamma;
        } else {
            const int64_t v = read_number(value);
            output_gamma = v < 10 ? int16_t{10} : v > 30 ? int16_t{30} : static_cast<int16_t>(v);
            if (v < 10 || v > 30) note_out_of_range(arg, 10, 30, output_gamma);
        }
        return 0;
    case 'r':
        red_shift = ranged(value, 0, 4, default_settings.red_shift);
        return 0;
    case 'g':
        green_shift = ranged(value, 0, 4, default_settings.green_shift);
        return 0;
    case 'b':
        blue_shift = ranged(value, 0, 4, default_settings.blue_shift);
        return 0;
    case 'w':
        apply_weights(value);
        return 0;
    default:
        return 1;
    }
}

int tetrapal_main(int argc, char** argv)
{
    // --version, --help or -h among the switches answers before anything else is read:
    // the version line alone, or the banner and usage that a run without a source shows.
    for (int a = 1; a < argc && argv[a][0] == '-'; ++a) {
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

    console_start();
    print_banner();

    // Switches begin with "-". An argument beginning with "/" is an absolute path here,
    // never a switch, so that `tetrapal /data/pic.tga /tmp/out` reads and writes where it says.
    int a = 1;
    for (; a < argc && argv[a][0] == '-'; ++a) {
        if (apply_switch(argv[a]) != 0) {
            std::printf(" Incorrect Switch -? ");
            end_console_line();
            return 1;
        }
    }

    if (a >= argc) {
        print_usage();
        return 0;
    }

    // Source: the default extension is ".tga".
    path_parts src = split_path(argv[a]);
    if (src.ext.empty()) src.ext = ".tga";
    const std::string source_name = join_path(src);
    file_ptr source(std::fopen(source_name.c_str(), "rb"));
    if (!source) {
        std::printf(" Source File %s%s Not Found\n", src.base.c_str(), src.ext.c_str());
        return 1;
    }

    if (max_colors <= 64) {
        std::printf("Converting Image.\n");
    } else if (!fixed_palette) {
        std::printf("Analyzing Image.\n");
    }

    // Output: the destination's four parts, the source's name in a destination folder,
    // or the source's with ".gif".
    const path_parts out = output_parts(src, a + 1 < argc ? argv[a + 1] : nullptr);
    const std::string output_name = join_path(out);

    // An output that is the source, under any name, would replace the picture.
    const bool names_source = common::names_open_file(output_name.c_str(), fileno(source.get()));
    // Whether the destination is itself a Targa file that would be lost (as in
    // "tetrapal *.tga"). Asked of the reader before it is set up for the source, since
    // asking takes the reader over; a destination with a valid header shows its own
    // row counter then.
    const bool output_is_targa = !names_source && is_targa_file(output_name);

    if (tga_open(source.get()) != 0) {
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
    common::output_file output;
    if (common::output_open(output, output_name.c_str()) != 0 ||
        common::output_stream(output, "wb") == nullptr) {
        std::printf(" Output File %s%s Cannot be Opened\n", out.base.c_str(), out.ext.c_str());
        return 1;
    }
    // Unbuffered: every block the writer hands over is one write, and a short
    // write shows at once.
    std::setvbuf(output.stream, nullptr, _IONBF, 0);

    const int status = conversion_run(std::move(source), output);
    end_console_line();
    return status;
}

}  // namespace tetrapal
