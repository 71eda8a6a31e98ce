// Adaptive palette generation: hangs the census colours on the leaves of the
// partition and, one colour at a time, bisects the worst edge of the leaf with
// the largest error among the leaves that hold enough pixels.
#pragma once

#include <cstdint>

#include "tetrapal/palette/edge_measure.h"

namespace tetrapal {

// Error e of the edge between palette colours a and b: the weighted length
// times the dark factor (510 - lum) x distribution / 100, shifted right by 12
// and kept to 16 bits; returned as its unsigned 16-bit pattern.
uint16_t adaptive_edge_error(const palette_engine& pe, uint8_t a, uint8_t b);

// Error of record k: its worst edge by weighted length, made heavier in dark
// regions by the distribution setting. 0 for a record with children and for a
// record whose worst edge is below wS x min_error.
edge_result edge_error(const palette_engine& pe, int16_t k);

// Hangs every census entry (8000 down to census_free + 1) on the leaf that holds
// its colour, computing the leaf's error when it first receives colours.
void assign_colors(palette_engine& pe);

// Moves the colours of every record split since the last call to its children
// and clears the split record's statistics.
void redistribute_colors(palette_engine& pe);

// The generation loop over existing tables: from 64 colours, splits until n
// colours exist or no leaf qualifies. Lowers the engine's min_pixels to 1 when no leaf holds
// enough pixels. Returns the number of colours, or 0 when a split fails.
int16_t refine_palette(palette_engine& pe, int16_t n);

// The adaptive generation for n colours (65..256) in two steps around the
// census of the image, whose rows the caller hands to census_put_row:
// adaptive_start creates the tables and starts the census (0 on success, 1
// when memory is short); adaptive_palette then generates the palette and
// releases the tables, and returns the number of colours (64..n), or 0 on
// failure. adaptive_abandon releases the tables when the census cannot be
// completed.
int16_t adaptive_start(palette_engine& pe);
int16_t adaptive_palette(palette_engine& pe, int16_t n);
void adaptive_abandon(palette_engine& pe);

}  // namespace tetrapal
