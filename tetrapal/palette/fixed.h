// Fixed palette generation: grows the partition to 256 colours from geometry
// alone, first through the centre of every sub-cube, then always bisecting the
// worst edge of the leaf with the largest geometric error.
#pragma once

#include <cstdint>

#include "tetrapal/palette/edge_measure.h"

namespace tetrapal {

// Error e of the edge between palette colours a and b by the fixed weighting:
// the weighted length times 510 - lum, lum being the sum of the midpoint's
// levels times wB / wS; shifted right by 8 and kept to 16 bits (negative when
// lum exceeds 510), returned as its unsigned 16-bit pattern.
uint16_t fixed_edge_error(const palette_engine& pe, uint8_t a, uint8_t b);

// Error of record k by the fixed weighting: weighted edge length, heavier for
// edges whose midpoint has little blue-weighted brightness. 0 for a record
// with children and below wS x min_error.
edge_result fixed_error(const palette_engine& pe, int16_t k);

// Bisects the main diagonal of each of the 27 sub-cubes, adding palette colours
// 64 to 90. 0 when every split succeeded, -1 when one failed.
int16_t split_cube_diagonals(palette_engine& pe);

// The fixed palette: 91 to 256 colours on success, 0 on failure.
int16_t generate_fixed(palette_engine& pe);

}  // namespace tetrapal
