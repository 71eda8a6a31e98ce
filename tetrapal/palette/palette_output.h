// The palette engine's entry point: builds the partition, produces the lattice,
// fixed or adaptive palette, and writes it in output form for the GIF writer.
#pragma once

#include <cstdint>

#include "tetrapal/palette/palette_engine.h"

namespace tetrapal {

// Census channel masks by shift 0..4: 0xFF, 0xFE, 0xFC, 0xF8, 0xF0.
extern const uint8_t channel_masks[5];

// Bits per pixel of the GIF colour table for c palette colours: 8 above 128,
// 7 above 64, else 6.
int16_t palette_bits(int16_t c);

// Writes the first c entries of vertex_table into the engine's palette, each
// channel rounded to a level and passed through output_tone.
void output_palette(palette_engine& pe, int16_t c);

// The palette for n = max_colors: the lattice for 64 or less, otherwise the
// fixed palette (the setting fixed_palette) or the adaptive one, which is generated
// from the census of the image. Made in two steps: palette_start builds the
// partition and, when the palette comes from the image (palette_reads_image),
// sets the census masks and starts the census (0 on success); the caller then
// hands every row of the image to census_put_row, top row first, or calls
// palette_abandon when a row cannot be read. make_palette then generates the
// palette and writes its output form; it returns the bits per pixel (6, 7 or
// 8), or 0 when no palette could be made.
bool palette_reads_image(const settings& cfg, int16_t n);
int16_t palette_start(palette_engine& pe, int16_t n);
void palette_abandon(palette_engine& pe);
int16_t make_palette(palette_engine& pe, int16_t n);

}  // namespace tetrapal
