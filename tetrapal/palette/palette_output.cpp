// make_palette and the palette's output form.
#include "tetrapal/palette/palette_output.h"

#include "tetrapal/palette/adaptive.h"
#include "tetrapal/palette/fixed.h"

namespace tetrapal {

// Indexed by shift. Each value must equal 0xFF shifted left by its index, or census_start gives up
// its key tables.
const uint8_t channel_masks[5] = {0xFF, 0xFE, 0xFC, 0xF8, 0xF0};

int16_t palette_bits(int16_t c)
{
    // 128 colours still fit in 7 bits, while 129 need 8.
    if (c > 128) {
        return 8;
    }
    if (c > 64) {
        return 7;
    }
    return 6;
}

void output_palette(palette_engine& pe, int16_t c)
{
    auto& palette = pe.palette;
    palette.fill(0);
    // Bounds the count before it is used to index vertex_table and palette.
    const int16_t colors = c < 0 ? int16_t{0} : c > palette_size ? palette_size : c;
    for (int16_t i = 0; i < colors; ++i) {
        for (int ch = 0; ch < 3; ++ch) {
            // Round sixteenths to the nearest level 0..255.
            int32_t level = (int32_t{pe.part.vertex_table[static_cast<size_t>(i)].c[ch]} + 8) >> 4;
            // Coordinates inside the cube, 0 to 4080, already land in 0 to 255; the clamp keeps
            // others from indexing outside output_tone.
            level = level < 0 ? 0 : level > 255 ? 255 : level;
            palette[static_cast<size_t>(3 * i + ch)] = pe.tones.output_tone[static_cast<size_t>(level)];
        }
    }
}

namespace {

uint8_t mask_for_shift(int16_t shift)
{
    // A shift outside 0 to 4 must not index the table; it keeps all bits.
    return shift >= 0 && shift <= 4 ? channel_masks[shift] : channel_masks[0];
}

}  // namespace

bool palette_reads_image(const settings& cfg, int16_t n)
{
    return n > lattice_colors && !cfg.fixed_palette;
}

int16_t palette_start(palette_engine& pe, int16_t n)
{
    // Needed in every mode, since even the plain lattice palette is read from the vertices built
    // here.
    if (build_partition(pe.part) != 0) {
        return 1;
    }
    if (!palette_reads_image(pe.cfg, n)) {
        return 0;
    }
    census_table& cen = pe.census;
    // Shifts and masks go in before adaptive_start, because starting the census derives its tables
    // from them.
    cen.red_shift = pe.cfg.red_shift;
    cen.green_shift = pe.cfg.green_shift;
    cen.blue_shift = pe.cfg.blue_shift;
    cen.red_mask = mask_for_shift(cen.red_shift);
    cen.green_mask = mask_for_shift(cen.green_shift);
    cen.blue_mask = mask_for_shift(cen.blue_shift);
    return adaptive_start(pe);
}

void palette_abandon(palette_engine& pe)
{
    adaptive_abandon(pe);
}

int16_t make_palette(palette_engine& pe, int16_t n)
{
    int16_t c = lattice_colors;
    if (n > lattice_colors) {
        c = pe.cfg.fixed_palette ? generate_fixed(pe) : adaptive_palette(pe, n);
        // Both generators report failure as 0, below the 64 colours the lattice alone provides;
        // the palette is then left unwritten.
        if (c < lattice_colors) {
            return 0;
        }
    }
    output_palette(pe, c);
    return palette_bits(c);
}

}  // namespace tetrapal
