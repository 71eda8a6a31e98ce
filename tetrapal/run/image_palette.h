// The palette of the run: the palette engine's palette for max_colors, with
// the census of the image fed from the Targa reader when the palette comes
// from the image.
#pragma once

#include <cstdint>

#include "tetrapal/formats/tga_reader.h"
#include "tetrapal/palette/palette_engine.h"
#include "tetrapal/run/console.h"

namespace tetrapal {

// Makes the palette for n colours (make_palette's result: the bits per pixel,
// or 0 when no palette could be made). When it is generated from the image,
// every row goes through the census and the reader stands at the top row again
// afterwards, its first block loaded; otherwise the image is not read.
int16_t image_palette(palette_engine& pe, const console& con, tga_reader& reader, int16_t n);

}  // namespace tetrapal
