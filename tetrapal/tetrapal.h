// tetrapal: uncompressed 24-bit Targa to GIF87a with a palette grown in a
// tetrahedral partition of the colour cube.
//
// This header holds what the converter shell (shell/) and the palette engine
// (palette/) share: the settings read from the command line and the working
// colour.
#pragma once

#include <cstdint>

namespace tetrapal {

// Settings. Set by the switch parser before any file is opened and only read
// afterwards, except that palette generation may lower min_pixels. Defined in
// shell/settings.cpp; their defaults are default_settings below.
extern bool fast_select;      // -d clears: selection may answer from its cache
extern int16_t dark_limit;    // -cd## (0..64, default 0)
extern int16_t lite_limit;    // -cl## (191..255, default 255)
extern int16_t min_error;     // -e### (8..50, default 20)
extern bool fixed_palette;    // -f sets: fixed palette instead of analysing the image
extern int16_t distribution;  // -a### (50..400, default 100)
extern int16_t min_pixels;    // -m### (1..32000, default 200)
extern int16_t max_colors;    // -n### (64..256, default 256); 64 selects the lattice
extern int16_t input_gamma;   // -i## in tenths (10..30, default 10)
extern int16_t output_gamma;  // -o## in tenths (10..30, default 20)
extern int16_t red_shift;     // -r# low bits discarded in the census (0..4, default 3)
extern int16_t green_shift;   // -g# (0..4, default 2)
extern int16_t blue_shift;    // -b# (0..4, default 3)
extern int16_t red_weight;    // -w### first digit (1..8, default 2)
extern int16_t green_weight;  // -w### second digit (default 3)
extern int16_t blue_weight;   // -w### third digit (default 1)

// The defaults of the settings, the state at program start. A switch whose
// number lies outside its range falls back to its setting's default.
struct settings_values {
    bool fast_select;
    int16_t dark_limit;
    int16_t lite_limit;
    int16_t min_error;
    bool fixed_palette;
    int16_t distribution;
    int16_t min_pixels;
    int16_t max_colors;
    int16_t input_gamma;
    int16_t output_gamma;
    int16_t red_shift;
    int16_t green_shift;
    int16_t blue_shift;
    int16_t red_weight;
    int16_t green_weight;
    int16_t blue_weight;
};
constexpr settings_values default_settings{
    .fast_select = true,
    .dark_limit = 0,
    .lite_limit = 255,
    .min_error = 20,
    .fixed_palette = false,
    .distribution = 100,
    .min_pixels = 200,
    .max_colors = 256,
    .input_gamma = 10,
    .output_gamma = 20,
    .red_shift = 3,
    .green_shift = 2,
    .blue_shift = 3,
    .red_weight = 2,
    .green_weight = 3,
    .blue_weight = 1,
};

// Puts every setting back to its default (the state at program start).
void reset_settings();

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
