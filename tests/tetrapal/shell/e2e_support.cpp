// Shared pieces of the end-to-end runs.
#include "e2e_support.h"

#include <algorithm>

#include <cstdio>
#include <filesystem>

#include "support/run_program.h"

namespace tetrafix {

const std::string banner =
    "TETRAPAL v1.0  Targa to GIF converter with a tetrahedral colour palette\n"
    "Uncompressed 24-bit Targa in, GIF87a of up to 256 colours out.\n\n";

const std::string usage =
    " Syntax is: tetrapal [options] src [des]\n\n"
    "  -d       Disable fast color selection.\n"
    "  -cd##    Set dark contrast limit, 0 - 64.\n"
    "  -cl##    Set lite contrast limit, 191 - 255.\n"
    "  -e###    Minimum Error, 8 to 50, default = 20.\n"
    "  -f       Use Fixed Color Palette.\n"
    "  -a###    Set color distibution, 50 to 400, default = 100.\n"
    "  -m###    Set minimum pixel threshold to ###, default = 200 pixels.\n"
    "  -n###    Maximum colors = ### (default = 256).\n"
    "  -i##     Input gamma, gamma = ##/10, default is 1.0\n"
    "  -o##     Output gamma, gamma = ##/10, default is 2.0.\n"
    "  -r#      Red quantitization, ## = LSB's discarded, default is 3.\n"
    "  -g#      Green quantitization, ## = LSB's discarded, default is 2.\n"
    "  -b#      Blue quantitization, ## = LSB's discarded, default is 3.\n"
    "  -w###    Red, Green, Blue color weighting, default is -w231\n";

// Ends without a newline, unlike the banner and usage texts, so exact comparisons depend on that.
const std::string lattice_done = "Done.\nNumber of Tetrahedrons = 162";

// Each number is the count of rows still to do when a block is loaded, not the rows done. Width
// 640 gives 65520 / 1920 = 34 rows per block, so height 100 yields 100, 66 and 32. The width must
// not be 0, as it divides.
std::string counter(int width, int height)
{
    // A row longer than a block is a block of its own.
    const int per_block = std::max(1, 65520 / (3 * width));
    std::string s;
    for (int left = height; left > 0; left -= per_block) {
        char buf[16];
        // The backspaces return the cursor so that the next number overwrites this one.
        std::snprintf(buf, sizeof buf, "%3d\b\b\b", left);
        s += buf;
    }
    return s;
}

reference reference_of(const std::string& tga, const std::vector<std::string>& switches)
{
    // Must outlive the conversion, which reads the file by its path.
    const testsupport::temp_dir dir;
    const std::filesystem::path path = dir.path / "reference.tga";
    testsupport::write_file(path, tga);
    return convert_in_process(path.string(), switches);
}

std::string gif_color_table(const std::string& gif)
{
    // Signature and screen descriptor take 13 bytes; substr would throw if started beyond the end.
    if (gif.size() < 13) return "";
    const auto flags = static_cast<unsigned char>(gif[10]);
    // The low three flag bits hold the table's bits minus one: 0xF5 gives 3 << 6 = 192 bytes, or
    // 64 colours.
    const std::size_t n = 3u << ((flags & 7u) + 1u);
    // A truncated file yields a shorter table rather than an error.
    return gif.substr(13, n);
}

}  // namespace tetrafix
