// Targa pixels: every stored pixel form turned into the blue-green-red triples that
// rows are handed out in. Plain functions over byte arrays; no state.
#pragma once

#include <cstdint>

#include "tetrapal/formats/tga_variants.h"

namespace tetrapal {

// Bytes per stored pixel of each kind.
uint8_t tga_stored_pixel_bytes(tga_pixel_kind kind);

// A 5-bit level widened to 8 bits by repeating its top bits.
constexpr uint8_t tga_widen5(uint32_t v)
{
    return static_cast<uint8_t>((v << 3) | (v >> 2));
}

// Converts `count` stored pixels of a true-colour or greyscale kind at `in` into
// `count` triples at `out`.
void tga_convert_true_color(tga_pixel_kind kind, const uint8_t* in, uint8_t* out, uint32_t count);

// Converts `count` stored pixels of any kind; a map index v names map entry
// v - first_entry. False when an index lies outside the map (`out` is then partly written).
bool tga_convert_pixels(tga_pixel_kind kind, const uint8_t* in, uint8_t* out, uint32_t count,
                        const tga_color_map& map);

}  // namespace tetrapal
