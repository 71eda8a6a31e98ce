// Targa files of every variant built in the tests (a small writer that can also make
// what ImageMagick cannot: the four origins, 15-bit maps, packets across row ends), and
// a reader over the unpacker that hands out rows top row first a block at a time, the
// way the converter's reader uses it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/file_handles.h"
#include "tetrapal/formats/tga_variants.h"

namespace tgafix {

// An image, top row first, each pixel blue, green, red.
struct picture {
    std::size_t width = 0;
    std::size_t height = 0;
    std::vector<uint8_t> bgr;

    const uint8_t* at(std::size_t x, std::size_t y) const { return bgr.data() + (y * width + x) * 3; }
};

// A level that 5 bits hold exactly: v (0 to 31) widened by repeating its top bits.
uint8_t level5(uint32_t v);

// Seeded pseudo-random pictures: of any levels; of 5-bit levels; of at most `colors`
// colours (5-bit levels); grey. Each has runs of equal pixels, some across row ends.
picture any_picture(std::size_t width, std::size_t height, uint32_t seed);
picture five_bit_picture(std::size_t width, std::size_t height, uint32_t seed);
picture few_color_picture(std::size_t width, std::size_t height, uint32_t seed, uint32_t colors);
picture grey_picture(std::size_t width, std::size_t height, uint32_t seed);

// How the writer stores a picture.
struct tga_form {
    uint8_t image_type = 2;       // 1, 2, 3, 9, 10, 11
    uint8_t pixel_depth = 24;     // 8, 15, 16, 24, 32
    uint8_t descriptor = 0x20;    // origin bits 0x10, 0x20 and any others
    uint8_t id_length = 0;
    uint8_t map_entry_size = 24;  // for types 1 and 9: 15, 16, 24, 32
    uint16_t first_entry = 0;
    bool packets_per_row = false; // run-length packets end at every row end
};

// The whole file. Colour-mapped forms build their map from the picture's colours;
// 15- and 16-bit forms need 5-bit levels.
std::string tga_file(const picture& p, const tga_form& form);

// The 3 x width x height bytes of rows as read, top row first, and the first fault.
struct read_result {
    tetrapal::tga_variant_fault fault = tetrapal::tga_variant_fault::ok;
    bool at_open = false;           // the fault came from the header
    std::vector<uint8_t> bgr;       // rows read before the fault
    tetrapal::tga_variant variant;
};

// A temporary file holding `bytes`, positioned at its start (null when none could be made
// or written).
common::file_ptr file_of(const std::string& bytes);

// Opens `bytes` (written to a temporary file) and reads every row top row first in
// blocks of `rows_per_block` rows: forward for a file stored top row first, through a
// row index of checkpoints for one stored bottom row first.
read_result read_top_first(const std::string& bytes, uint32_t rows_per_block);

}  // namespace tgafix
