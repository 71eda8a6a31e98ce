// pictorn's whole run on a GIF file: the driver (signature, screen and image
// descriptors, colour tables, extension blocks), the bitmap writer's header, colour
// table and pre-fill, and the LZW decoder feeding putpixel. The bitmap it leaves must
// hold together: the header's sizes agree with its width, height and depth, and no byte
// lies beyond the size the header gives.
//
// Images whose pixel area would exceed 256 KiB are not run, so that every run stays fast
// (the memory bound of huge screens is a test of its own).
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz/support/scratch.h"
#include "pictorn/pictorn.h"

namespace {

constexpr uint64_t max_bitmap = 256u << 10;

uint32_t get32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}

uint16_t get16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

// The size of the bitmap the header of this GIF asks for, read with the driver's own
// header functions.
uint64_t bitmap_size(const uint8_t* data, std::size_t size) {
    if (size <= 6) return 0;
    std::FILE* in = fmemopen(const_cast<uint8_t*>(data + 6), size - 6, "rb");
    if (in == nullptr) return 0;
    pictorn::gif_header gif;
    pictorn::read_screen_descriptor(in, gif);
    pictorn::read_image_header(in, gif);
    std::fclose(in);
    const uint16_t depth = pictorn::output_depth(gif.table_bits);
    return uint64_t{pictorn::row_size(gif.width, depth)} * gif.height;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzzsupport::quiet_stdout();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (bitmap_size(data, size) > max_bitmap) return 0;
    const std::string input = fuzzsupport::scratch_path("in.gif");
    const std::string output = fuzzsupport::scratch_path("out.bmp");
    fuzzsupport::write_file(input, data, size);
    std::remove(output.c_str());

    std::string arg0 = "pictorn";
    std::string arg1 = input;
    std::string arg2 = output;
    char* argv[] = {arg0.data(), arg1.data(), arg2.data(), nullptr};
    const int code = pictorn::run(3, argv);
    std::fflush(stdout);
    if (code != 0 && code != 1 && code != 255) std::abort();
    if (code != 0) return 0;

    std::vector<uint8_t> bmp;
    if (!fuzzsupport::read_file(output, bmp)) std::abort();
    if (bmp.size() < 26 || bmp[0] != 'B' || bmp[1] != 'M') std::abort();
    const uint32_t cb_size = get32(&bmp[2]);
    const uint32_t off_bits = get32(&bmp[10]);
    const uint16_t cx = get16(&bmp[18]);
    const uint16_t cy = get16(&bmp[20]);
    const uint16_t depth = get16(&bmp[24]);
    if (get32(&bmp[14]) != 12 || get16(&bmp[22]) != 1) std::abort();
    if (depth != 1 && depth != 4 && depth != 8) std::abort();
    if (off_bits != 26 + 3 * (1u << depth)) std::abort();
    if (cb_size != off_bits + pictorn::row_size(cx, depth) * cy) std::abort();
    if (bmp.size() > cb_size || bmp.size() < off_bits) std::abort();
    return 0;
}
