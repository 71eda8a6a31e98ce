// Pixel conversion pass: turns each source row into a row of palette indices,
// with serpentine Floyd-Steinberg error diffusion in sixteenths of a level
// (even rows left to right, odd rows right to left), choosing each colour
// through the palette engine's colour selection.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "tetrapal/palette/partition.h"
#include "tetrapal/palette/tone_tables.h"
#include "tetrapal/tetrapal.h"

namespace tetrapal {

// Entry i of an error row is pixel i; the margin before entry 0 and after the
// last pixel takes the error that spreads past an end of a row, never read.
constexpr int error_row_margin = 3;

using error_row = std::vector<color>;  // width + 2 x error_row_margin entries

// The palette colours as the pass reads them: vertex_table with each entry
// padded to 8 bytes, so that a palette index addresses its colour in one
// scaled step.
struct pass_color {
    int16_t c[4];  // R, G, B and a pad
};

// The state of one pass over the image, its rows sized from the image's width.
struct conversion_pass {
    int32_t width = 0;                      // pixels per row
    std::array<error_row, 2> error_rows{};  // current row: error_rows[row_count % 2]
    std::vector<uint8_t> index_row;         // indices of the row just converted
    int32_t row_count = 0;                  // rows converted so far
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

// Starts the pass over rows of `width` pixels with the palette of `part` and the
// input tone: row_count := 0, both error rows cleared, and colour selection
// through the pass's select_cache when fast_select is on. 0 on success, 1 when
// the rows cannot be had.
int16_t init_conversion(conversion_pass& pass, const partition& part, const tone_table& input_tone,
                        bool fast_select, int32_t width);

// Converts `count` pixels of a source row (blue, green, red per pixel, left to
// right) and returns index_row, or null when nothing can be converted: no
// pixels, or a row wider than the pass.
const uint8_t* convert_row(conversion_pass& pass, const uint8_t* row, int32_t count);

}  // namespace tetrapal
