// tetrapal_psnr REFERENCE.ppm TEST.ppm
// Prints the peak signal-to-noise ratio of TEST against REFERENCE in dB (over all
// three channels of every pixel, peak 255), or "inf" for identical pixels. Both
// files are binary PPM (P6) with a maxval of 255 and the same size. Exit 0 on
// success, 1 on unreadable or mismatched files.
#include <cctype>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

struct ppm {
    int width = 0;
    int height = 0;
    std::vector<unsigned char> rgb;
};

// Reads the next header number, skipping white space and comments.
bool header_number(const std::string& s, std::size_t& at, int& value)
{
    for (;;) {
        while (at < s.size() && std::isspace(static_cast<unsigned char>(s[at])) != 0) ++at;
        if (at < s.size() && s[at] == '#') {
            while (at < s.size() && s[at] != '\n') ++at;
            continue;
        }
        break;
    }
    if (at >= s.size() || s[at] < '0' || s[at] > '9') return false;
    value = 0;
    while (at < s.size() && s[at] >= '0' && s[at] <= '9') {
        value = value * 10 + (s[at] - '0');
        if (value > 1 << 20) return false;
        ++at;
    }
    return true;
}

bool read_ppm(const char* path, ppm& img)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    const std::string s((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (s.size() < 2 || s[0] != 'P' || s[1] != '6') return false;
    std::size_t at = 2;
    int maxval = 0;
    if (!header_number(s, at, img.width) || !header_number(s, at, img.height) ||
        !header_number(s, at, maxval) || maxval != 255 || at >= s.size()) {
        return false;
    }
    ++at;  // the single white-space byte before the pixels
    const std::size_t n = static_cast<std::size_t>(img.width) * static_cast<std::size_t>(img.height) * 3;
    if (s.size() - at < n) return false;
    img.rgb.assign(s.begin() + static_cast<long>(at), s.begin() + static_cast<long>(at + n));
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: tetrapal_psnr REFERENCE.ppm TEST.ppm\n");
        return 1;
    }
    ppm ref;
    ppm test;
    if (!read_ppm(argv[1], ref) || !read_ppm(argv[2], test)) {
        std::fprintf(stderr, "tetrapal_psnr: cannot read a binary PPM of maxval 255\n");
        return 1;
    }
    if (ref.width != test.width || ref.height != test.height) {
        std::fprintf(stderr, "tetrapal_psnr: sizes differ\n");
        return 1;
    }
    double sum = 0;
    for (std::size_t i = 0; i < ref.rgb.size(); ++i) {
        const double d = static_cast<double>(ref.rgb[i]) - static_cast<double>(test.rgb[i]);
        sum += d * d;
    }
    if (sum == 0) {
        std::printf("inf\n");
        return 0;
    }
    const double mse = sum / static_cast<double>(ref.rgb.size());
    std::printf("%.2f\n", 10.0 * std::log10(255.0 * 255.0 / mse));
    return 0;
}
