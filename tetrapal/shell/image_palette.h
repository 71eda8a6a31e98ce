// The palette of the run: the palette engine's palette for max_colors, with
// the census of the image fed from the Targa reader when the palette comes
// from the image.
#pragma once

#include <cstdint>

namespace tetrapal {

// Makes the palette for n colours (make_palette's result: the bits per pixel,
// or 0 when no palette could be made). When it is generated from the image,
// every row goes through the census and the reader stands at the top row again
// afterwards; otherwise the image is not read.
int16_t image_palette(int16_t n);

}  // namespace tetrapal
