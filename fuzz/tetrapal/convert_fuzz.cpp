// The whole tetrapal run on small images: its command line (switches taken from the
// input), the Targa header check, tone tables, palette generation (lattice, fixed or
// adaptive), the conversion pass and the GIF writer. A GIF that the run leaves behind
// must be a well-formed GIF87a of the source's size, read back with giflib.
//
// Input: a line of switches (words separated by blanks, each made to begin with "-" so
// that none is taken as a file name) and a line feed. When the line starts with "!",
// the rest is the Targa file as it stands (images above 64 x 64 pixels are not run).
// Otherwise the rest is a width and a height (each byte taken as 1 to 64), an image
// descriptor byte, and pixel data, repeated to fill the image: every such input is a
// whole image that the run converts.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <gif_lib.h>

#include "fuzz/support/scratch.h"
#include "tetrapal/run/command_line.h"
#include "tetrapal/tetrapal.h"

namespace {

constexpr std::size_t header_size = 18;
constexpr std::size_t max_pixels = 64 * 64;
constexpr std::size_t max_switches = 16;

// The GIF file as giflib reads it; aborts when it is not a whole GIF of that size.
void check_gif(const std::string& path, int width, int height) {
    int error = 0;
    GifFileType* gif = DGifOpenFileName(path.c_str(), &error);
    if (gif == nullptr) std::abort();
    if (DGifSlurp(gif) != GIF_OK) std::abort();
    if (gif->ImageCount != 1 || gif->SWidth != width || gif->SHeight != height) std::abort();
    const SavedImage& image = gif->SavedImages[0];
    if (image.ImageDesc.Width != width || image.ImageDesc.Height != height) std::abort();
    if (gif->SColorMap == nullptr) std::abort();
    const int colors = gif->SColorMap->ColorCount;
    for (long i = 0; i < static_cast<long>(width) * height; ++i)
        if (image.RasterBits[i] >= colors) std::abort();
    DGifCloseFile(gif, &error);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzzsupport::quiet_stdout();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::size_t line_end = 0;
    while (line_end < size && data[line_end] != '\n') ++line_end;
    if (line_end == size) return 0;
    const std::string line(reinterpret_cast<const char*>(data), line_end);
    std::vector<uint8_t> file(data + line_end + 1, data + size);

    const bool raw = !line.empty() && line[0] == '!';
    std::vector<std::string> switches;
    std::string word;
    for (std::size_t i = raw ? 1 : 0; i <= line.size(); ++i) {
        if (i == line.size() || line[i] == ' ' || line[i] == '\0') {
            if (!word.empty() && switches.size() < max_switches) switches.push_back(word[0] == '-' ? word : "-" + word);
            word.clear();
        } else {
            word += line[i];
        }
    }

    if (!raw) {
        if (file.size() < 4) return 0;
        std::vector<uint8_t> made(header_size, 0);
        made[2] = 2;
        made[12] = static_cast<uint8_t>(1u + file[0] % 64u);
        made[14] = static_cast<uint8_t>(1u + file[1] % 64u);
        made[16] = 24;
        made[17] = file[2];
        const std::size_t want = header_size + std::size_t{3} * made[12] * made[14];
        const std::size_t pixels = file.size() - 3;
        for (std::size_t i = 0; made.size() < want; ++i) made.push_back(file[3 + i % pixels]);
        file.swap(made);
    }
    if (file.size() < header_size) return 0;
    const std::size_t width = std::size_t{file[12]} | std::size_t{file[13]} << 8;
    const std::size_t height = std::size_t{file[14]} | std::size_t{file[15]} << 8;
    if (width * height > max_pixels) return 0;

    // Named relative to the working folder: the names on the command line are the
    // program's, not the folder's.
    static const std::string folder = std::filesystem::relative(fuzzsupport::scratch_dir()).string();
    const std::string source = folder + "/in.tga";
    const std::string output = folder + "/out.gif";
    fuzzsupport::write_file(source, file.data(), file.size());
    std::remove(output.c_str());

    std::vector<std::string> args = {"tetrapal"};
    args.insert(args.end(), switches.begin(), switches.end());
    args.push_back(source);
    args.push_back(output);
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);

    const int status = tetrapal::tetrapal_main(static_cast<int>(args.size()), argv.data());
    std::fflush(stdout);
    if (status != 0 && status != 1) std::abort();

    std::vector<uint8_t> gif;
    if (fuzzsupport::read_file(output, gif) && !gif.empty()) {
        if (status != 0) std::abort();
        check_gif(output, static_cast<int>(width), static_cast<int>(height));
    }
    return 0;
}
