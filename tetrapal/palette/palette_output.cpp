// make_palette and the palette's output form.
#include "tetrapal/palette/palette_output.h"

#include "tetrapal/palette/adaptive.h"
#include "tetrapal/palette/census.h"
#include "tetrapal/palette/fixed.h"
#include "tetrapal/palette/partition.h"
#include "tetrapal/shell/tone_tables.h"
#include "tetrapal/tetrapal.h"

namespace tetrapal {

std::array<uint8_t, 768> palette{};

const uint8_t channel_masks[5] = {0xFF, 0xFE, 0xFC, 0xF8, 0xF0};

int16_t palette_bits(int16_t c)
{
    if (c > 128) {
        return 8;
    }
    if (c > 64) {
        return 7;
    }
    return 6;
}

void output_palette(int16_t c)
{
    palette.fill(0);
    // Keeps i inside vertex_table; a negative count leaves the palette all zero.
    const int16_t colors = c < 0 ? int16_t{0} : c > palette_size ? palette_size : c;
    for (int16_t i = 0; i < colors; ++i) {
        for (int ch = 0; ch < 3; ++ch) {
            // Round sixteenths to the nearest level 0..255.
            int32_t level = (int32_t{vertex_table[static_cast<size_t>(i)].c[ch]} + 8) >> 4;
            // 4080 sixteenths give 255, but from 4088 up the rounding reaches 256, so the clamp
            // keeps the index within 0..255.
            level = level < 0 ? 0 : level > 255 ? 255 : level;
            palette[static_cast<size_t>(3 * i + ch)] = output_tone[static_cast<size_t>(level)];
        }
    }
}

namespace {

uint8_t mask_for_shift(int16_t shift)
{
    // A shift outside 0..4 would index past channel_masks, so it gets the full mask 0xFF.
    return shift >= 0 && shift <= 4 ? channel_masks[shift] : channel_masks[0];
}

}  // namespace

bool palette_reads_image(int16_t n)
{
    return n > lattice_colors && !fixed_palette;
}

int16_t palette_start(int16_t n)
{
    // Needed even for the plain lattice, since it fills the vertex_table entries that
    // output_palette reads later.
    if (build_partition() != 0) {
        return 1;
    }
    if (!palette_reads_image(n)) {
        return 0;
    }
    // The masks are set before adaptive_start because starting the census compares them with the
    // shifts and builds its lookup tables from them.
    red_mask = mask_for_shift(red_shift);
    green_mask = mask_for_shift(green_shift);
    blue_mask = mask_for_shift(blue_shift);
    return adaptive_start();
}

void palette_abandon()
{
    adaptive_abandon();
}

int16_t make_palette(int16_t n)
{
    int16_t c = lattice_colors;
    if (n > lattice_colors) {
        c = fixed_palette ? generate_fixed() : adaptive_palette(n);
        // Both generators return 0 on failure; leaving here keeps the previous contents of
        // palette.
        if (c < lattice_colors) {
            return 0;
        }
    }
    output_palette(c);
    return palette_bits(c);
}

}  // namespace tetrapal
