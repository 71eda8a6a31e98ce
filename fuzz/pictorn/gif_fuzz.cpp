// pictorn's whole run on a GIF file: the driver (signature, screen and image
// descriptors, colour tables, extension blocks), the bitmap writer's header, colour
// table and pre-fill, and the LZW decoder feeding putpixel. The bitmap it leaves must
// hold together: the header's sizes agree with its width, height and depth, and no byte
// lies beyond the size the header gives. Where giflib reads the same file without
// complaint and the first image's code stream is sound (no code beyond the string
// table; giflib and pictorn each make something different of such codes), every pixel
// of the bitmap is giflib's pixel of the first image, cut to the bitmap's depth. A
// bitmap left (status 0, or 2 for damaged data) is exactly as long as its header says,
// and a run that ends with another failure leaves none.
//
// Images whose pixel area would exceed 256 KiB are not run, so that every run stays fast
// (the memory bound of huge screens is a test of its own).
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <gif_lib.h>

#include "fuzz/support/scratch.h"
#include "pictorn/bitmap_writer.h"
#include "pictorn/gif_header.h"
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
    pictorn::byte_source in(fmemopen(const_cast<uint8_t*>(data + 6), size - 6, "rb"));
    if (!in.file) return 0;
    pictorn::gif_header gif;
    pictorn::read_screen_descriptor(in, gif);
    pictorn::read_image_header(in, gif);
    const uint16_t depth = pictorn::output_depth(gif.table_bits);
    return uint64_t{pictorn::row_size(gif.width, depth)} * gif.height;
}

struct memory_input {
    const uint8_t* data;
    std::size_t size;
    std::size_t at;
};

int read_memory(GifFileType* gif, GifByteType* out, int n) {
    auto* in = static_cast<memory_input*>(gif->UserData);
    const std::size_t left = in->size - in->at;
    const std::size_t count = static_cast<std::size_t>(n) < left ? static_cast<std::size_t>(n) : left;
    std::memcpy(out, in->data + in->at, count);
    in->at += count;
    return static_cast<int>(count);
}

// True when no extension before the first image is empty (giflib takes the block after
// an empty one's terminator as more of its data) and the image's code stream has a
// minimum code size of 2 to 8, begins with a clear code (before one, pictorn makes a
// table entry of the first code and colour 0, as its decoder is meant to) and names no
// code beyond the string table as built so far, up to its end code or the end of its
// data. The file is one that giflib has read, so its blocks are in order.
bool sound_codes(const uint8_t* data, std::size_t size) {
    std::size_t at = 13;
    if (size < at) return false;
    if ((data[10] & 0x80) != 0) at += 3u << ((data[10] & 7) + 1);
    while (at < size && data[at] == 0x21) {
        at += 2;
        // An extension without data: giflib reads on past its terminator.
        if (at < size && data[at] == 0) return false;
        while (at < size && data[at] != 0) at += 1u + data[at];
        ++at;
    }
    if (at + 10 > size || data[at] != 0x2C) return false;
    const uint8_t iflags = data[at + 9];
    at += 10;
    if ((iflags & 0x80) != 0) at += 3u << ((iflags & 7) + 1);
    if (at >= size) return false;
    // Minimum code sizes from 2 to 8 only: below 2 the first code width is already full
    // at the start, where decoders differ (pictorn reports such data with "error").
    const int min_size = data[at++];
    if (min_size < 2 || min_size > 8) return false;
    std::vector<uint8_t> stream;
    while (at < size && data[at] != 0) {
        const std::size_t n = data[at];
        if (at + 1 + n > size) return false;
        stream.insert(stream.end(), data + at + 1, data + at + 1 + n);
        at += 1 + n;
    }
    const int clear = 1 << min_size;
    int width = min_size + 1;
    int next = clear + 2;
    bool have_old = false;
    uint32_t bits = 0;
    int held = 0;
    std::size_t pos = 0;
    bool started = false;
    for (;;) {
        while (held < width) {
            if (pos == stream.size()) return true;
            bits |= static_cast<uint32_t>(stream[pos++]) << held;
            held += 8;
        }
        const int code = static_cast<int>(bits & ((1u << width) - 1));
        bits >>= width;
        held -= width;
        if (!started && code != clear) return false;
        started = true;
        if (code == clear) {
            width = min_size + 1;
            next = clear + 2;
            have_old = false;
            continue;
        }
        if (code == clear + 1) return true;
        if (!have_old) {
            if (code >= clear) return false;
            have_old = true;
            continue;
        }
        if (code > next || (code == next && next == 4096)) return false;
        if (next < 4096) ++next;
        if (next >= (1 << width) && width < 12) ++width;
    }
}

// The bitmap's pixels against giflib's first image, when giflib reads the whole file.
void compare_with_giflib(const uint8_t* data, std::size_t size, const std::vector<uint8_t>& bmp) {
    memory_input in{data, size, 0};
    int error = 0;
    GifFileType* gif = DGifOpen(&in, read_memory, &error);
    if (gif == nullptr) return;
    if (DGifSlurp(gif) == GIF_OK && gif->ImageCount >= 1 && sound_codes(data, size)) {
        const SavedImage& image = gif->SavedImages[0];
        const uint16_t cx = get16(&bmp[18]);
        const uint16_t cy = get16(&bmp[20]);
        const uint16_t depth = get16(&bmp[24]);
        const uint32_t off_bits = get32(&bmp[10]);
        const uint32_t row = pictorn::row_size(cx, depth);
        if (image.ImageDesc.Width != cx || image.ImageDesc.Height != cy) std::abort();
        const unsigned mask = (1u << depth) - 1;
        for (uint32_t y = 0; y < cy; ++y) {
            // Rows are stored bottom row first.
            const uint64_t at = off_bits + uint64_t{cy - 1 - y} * row;
            if (at + row > bmp.size()) std::abort();
            for (uint32_t x = 0; x < cx; ++x) {
                const uint32_t bit = x * depth;
                const unsigned byte = bmp[at + bit / 8];
                const unsigned value = byte >> (8 - depth - bit % 8) & mask;
                const unsigned expected = image.RasterBits[std::size_t{y} * cx + x] & mask;
                if (value != expected) std::abort();
            }
        }
    }
    DGifCloseFile(gif, &error);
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
    // 2: damaged image data, the bitmap of what was decoded kept. After any other
    // failure no bitmap may be left.
    if (code != 0 && code != 1 && code != 2 && code != 255) std::abort();
    if (code != 0 && code != 2) {
        std::vector<uint8_t> left;
        if (fuzzsupport::read_file(output, left)) std::abort();
        return 0;
    }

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
    if (bmp.size() != cb_size) std::abort();
    compare_with_giflib(data, size, bmp);
    return 0;
}
