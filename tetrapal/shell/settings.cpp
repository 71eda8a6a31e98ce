// The program-wide settings and their defaults.
#include "tetrapal/tetrapal.h"

namespace tetrapal {

bool fast_select = true;
int16_t dark_limit = 0;
int16_t lite_limit = 255;
int16_t min_error = 20;
bool fixed_palette = false;
int16_t distribution = 100;
int16_t min_pixels = 200;
int16_t max_colors = 256;
int16_t input_gamma = 10;
int16_t output_gamma = 20;
int16_t red_shift = 3;
int16_t green_shift = 2;
int16_t blue_shift = 3;
int16_t red_weight = 2;
int16_t green_weight = 3;
int16_t blue_weight = 1;

void reset_settings()
{
    fast_select = true;
    dark_limit = 0;
    lite_limit = 255;
    min_error = 20;
    fixed_palette = false;
    distribution = 100;
    min_pixels = 200;
    max_colors = 256;
    input_gamma = 10;
    output_gamma = 20;
    red_shift = 3;
    green_shift = 2;
    blue_shift = 3;
    red_weight = 2;
    green_weight = 3;
    blue_weight = 1;
}

}  // namespace tetrapal
