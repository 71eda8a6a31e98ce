// Pixel conversion pass: turns each source row into a row of palette indices,
// with serpentine Floyd-Steinberg error diffusion in sixteenths of a level
// (even rows left to right, odd rows right to left), choosing each colour
// through the palette engine's colour selection.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "tetrapal/palette/partition.h"
#include "tetrapal/palette/tone_tables.h"
#include "tetrapal/tetrapal.h"

namespace tetrapal {

constexpr int16_t max_conv_width = 1024;  // most pixels per row converted
constexpr int16_t max_conv_rows = 1024;   // most rows converted
constexpr int error_row_entries = 1030;
// Entry i of an error row is pixel i; the margin before entry 0 and after
// entry 1023 takes the error that spreads past an end of a row, never read.
constexpr int error_row_margin = 3;

using error_row = std::array<color, error_row_entries>;

// The palette colours as the pass reads them: vertex_table with each entry
// padded to 8 bytes, so that a palette index addresses its colour in one
// scaled step.
struct pass_color {
    int16_t c[4];  // R, G, B and a pad
};

// The state of one pass over the image.
struct conversion_pass {
    std::array<error_row, 2> error_rows{};  // current row: error_rows[row_count % 2]
    std::array<uint8_t, 1024> index_row{};  // indices of the row just converted
    int16_t row_count = 0;                  // rows converted so far
    // Copied from vertex_table when the pass starts; the palette does not change
    // during the pass.
    std::array<pass_color, palette_size> pass_colors{};
    std::unique_ptr<uint8_t[]> select_cache;  // made by alloc_select_cache
    uint8_t* cache = nullptr;  // the cache selection goes through: none with fast_select off
    const partition* part = nullptr;
    const tone_table* input_tone = nullptr;
};

// v kept to 0..4080.
int16_t clamp_level(int16_t v);

// Starts the pass over the palette of `part` with the input tone: row_count :=
// 0, both error rows cleared, and colour selection through the pass's
// select_cache when fast_select is on.
void init_conversion(conversion_pass& pass, const partition& part, const tone_table& input_tone,
                     bool fast_select);

// Converts `count` pixels of a source row (blue, green, red per pixel, left to
// right) and returns index_row, or null when nothing can be converted: no
// pixels, more than 1024 rows, or a row wider than 1024 pixels.
const uint8_t* convert_row(conversion_pass& pass, const uint8_t* row, int16_t count);

}  // namespace tetrapal
