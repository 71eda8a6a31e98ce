// tetrapal: uncompressed 24-bit Targa to GIF87a with a palette grown in a
// tetrahedral partition of the colour cube.
//
// This header holds what the formats, the run and the palette engine share: the
// settings read from the command line and the working colour.
#pragma once

#include <cstdint>

namespace tetrapal {

// The settings of a run, filled by the command line (run/settings.cpp) before any
// file is opened and handed on by const reference; the defaults are the state at
// program start. A switch whose number lies outside its range falls back to its
// setting's default.
struct settings {
    bool fast_select = true;      // -d clears: selection may answer from its cache
    int16_t dark_limit = 0;       // -cd## (0..64)
    int16_t lite_limit = 255;     // -cl## (191..255)
    int16_t min_error = 20;       // -e### (8..50)
    bool fixed_palette = false;   // -f sets: fixed palette instead of analysing the image
    int16_t distribution = 100;   // -a### (50..400)
    int16_t min_pixels = 200;     // -m### (1..32000)
    int16_t max_colors = 256;     // -n### (64..256); 64 selects the lattice
    int16_t input_gamma = 10;     // -i## in tenths (10..30)
    int16_t output_gamma = 20;    // -o## in tenths (10..30)
    int16_t red_shift = 3;        // -r# low bits discarded in the census (0..4)
    int16_t green_shift = 2;      // -g# (0..4)
    int16_t blue_shift = 3;       // -b# (0..4)
    int16_t red_weight = 2;       // -w### first digit (1..8)
    int16_t green_weight = 3;     // -w### second digit
    int16_t blue_weight = 1;      // -w### third digit
};
constexpr settings default_settings{};

// Working colour: R, G, B as signed 16-bit values in sixteenths of an 8-bit
// level, 0 to 4080 (255 x 16). The Targa byte order B, G, R is undone where
// pixels are read; everywhere else the order is R, G, B.
constexpr int ch_red = 0;
constexpr int ch_green = 1;
constexpr int ch_blue = 2;
constexpr int16_t max_level = 4080;

struct color {
    int16_t c[3];  // c[ch_red], c[ch_green], c[ch_blue]
};

}  // namespace tetrapal
