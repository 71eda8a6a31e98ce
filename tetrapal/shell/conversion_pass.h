// Pixel conversion pass: turns each source row into a row of palette indices,
// with serpentine Floyd-Steinberg error diffusion in sixteenths of a level
// (even rows left to right, odd rows right to left). The GIF writer takes the
// rows through next_index_row, which takes the source rows from the reader.
#pragma once

#include <array>
#include <cstdint>

#include "tetrapal/tetrapal.h"

namespace tetrapal {

constexpr int16_t max_conv_width = 1024;  // most pixels per row converted
constexpr int16_t max_conv_rows = 1024;   // most rows converted
constexpr int error_row_entries = 1030;
// Entry i of an error row is pixel i; the margin before entry 0 and after
// entry 1023 takes the error that spreads past an end of a row, never read.
constexpr int error_row_margin = 3;

using error_row = std::array<color, error_row_entries>;

extern std::array<error_row, 2> error_rows;  // current row: error_rows[row_count % 2]
extern std::array<uint8_t, 1024> index_row;  // indices of the row just converted
extern int16_t row_count;                    // rows converted so far

// v kept to 0..4080.
int16_t clamp_level(int16_t v);

// row_count := 0 and both error rows cleared.
void init_conversion();

// Converts `count` pixels of a source row (blue, green, red per pixel, left to
// right) and returns index_row, or null when nothing can be converted: no
// pixels, more than 1024 rows, or a row wider than 1024 pixels.
const uint8_t* convert_row(const uint8_t* row, int16_t count);

// The indices of the next source row (image_width bytes, index_row), or null
// when no row can be read or converted.
const uint8_t* next_index_row();

}  // namespace tetrapal
