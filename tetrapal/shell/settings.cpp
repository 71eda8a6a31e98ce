// The program-wide settings, starting at their defaults.
#include "tetrapal/tetrapal.h"

namespace tetrapal {

// Holds the settings shared by the shell and the palette engine, and puts them back on request.
// Initialisers and reset_settings copy the same constexpr defaults, so both give one state, in
// place before any dynamic initialisation.
bool fast_select = default_settings.fast_select;
// With limits 0 and 255 the contrast stretch changes nothing: b * 255 / 255 is b.
int16_t dark_limit = default_settings.dark_limit;
int16_t lite_limit = default_settings.lite_limit;
int16_t min_error = default_settings.min_error;
bool fixed_palette = default_settings.fixed_palette;
int16_t distribution = default_settings.distribution;
int16_t min_pixels = default_settings.min_pixels;
int16_t max_colors = default_settings.max_colors;
int16_t input_gamma = default_settings.input_gamma;
int16_t output_gamma = default_settings.output_gamma;
int16_t red_shift = default_settings.red_shift;
int16_t green_shift = default_settings.green_shift;
int16_t blue_shift = default_settings.blue_shift;
int16_t red_weight = default_settings.red_weight;
int16_t green_weight = default_settings.green_weight;
int16_t blue_weight = default_settings.blue_weight;

// Settings are assigned one by one: a new one without a line here would keep its old value. Tone
// tables already built stay as they are.
void reset_settings()
{
    fast_select = default_settings.fast_select;
    dark_limit = default_settings.dark_limit;
    lite_limit = default_settings.lite_limit;
    min_error = default_settings.min_error;
    fixed_palette = default_settings.fixed_palette;
    distribution = default_settings.distribution;
    // Palette generation may have lowered this one.
    min_pixels = default_settings.min_pixels;
    max_colors = default_settings.max_colors;
    input_gamma = default_settings.input_gamma;
    output_gamma = default_settings.output_gamma;
    red_shift = default_settings.red_shift;
    green_shift = default_settings.green_shift;
    blue_shift = default_settings.blue_shift;
    red_weight = default_settings.red_weight;
    green_weight = default_settings.green_weight;
    blue_weight = default_settings.blue_weight;
}

}  // namespace tetrapal
