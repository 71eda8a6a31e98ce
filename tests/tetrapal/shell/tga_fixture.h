// Small Targa files built in the tests, and in-process runs of the converter's
// pieces over them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tetrafix {

// An image as rows of pixels, top row first, each pixel red, green, blue.
struct image {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgb;  // width * height * 3

    void set(int x, int y, uint8_t r, uint8_t g, uint8_t b);
};

// A pseudo-random image with smooth gradients and some noise (seeded, fixed).
image test_image(int width, int height, uint32_t seed);

// One colour everywhere.
image flat_image(int width, int height, uint8_t r, uint8_t g, uint8_t b);

struct tga_header {
    uint8_t id_length = 0;
    uint8_t color_map_type = 0;
    uint8_t image_type = 2;
    uint16_t width = 0;   // 0: the image's width
    uint16_t height = 0;  // 0: the image's height
    uint8_t pixel_depth = 24;
    uint8_t descriptor = 0x20;
    bool keep_width = false;   // write width as given even when 0
    bool keep_height = false;  // write height as given even when 0
};

// The 18 header bytes.
std::string tga_header_bytes(const tga_header& h);

// A whole Targa file of `img`, rows stored top row first (descriptor bit 0x20)
// or bottom row first, with an image ID of `id_length` bytes.
std::string tga_bytes(const image& img, bool top_first, uint8_t id_length = 0,
                      uint8_t extra_descriptor_bits = 0);

// The result of converting a file in this process, the way the program does:
// the palette bytes and the rows of indices the conversion pass produces.
struct reference {
    int status = -1;  // 0 when every row converted
    int bits = 0;
    std::vector<uint8_t> palette;  // 768 bytes
    std::vector<std::vector<uint8_t>> rows;
    int census_colors = 0;  // 8000 - census_free after the palette was made
    int tetras = 0;         // 4000 - tetra_free after the palette was made
};

// Runs tone tables, palette, select cache and conversion pass over the Targa
// file at `path`, with the settings after `switches` (each as on the command
// line). The console output of the pieces is swallowed.
reference convert_in_process(const std::string& path, const std::vector<std::string>& switches);

}  // namespace tetrafix
