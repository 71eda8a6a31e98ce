// Pixel conversion pass: input tone, diffused error, colour selection.
#include "tetrapal/shell/conversion_pass.h"

#include <cstring>

#include "tetrapal/palette/partition.h"
#include "tetrapal/palette/selection.h"
#include "tetrapal/shell/tga_reader.h"
#include "tetrapal/shell/tone_tables.h"

namespace tetrapal {

// Turns source rows into palette indices while carrying each pixel's colour error to neighbours
// not yet converted. init_conversion must run before the first row; convert_row then alternates
// the two error rows and the scan direction by the parity of row_count. For each pixel it adds the
// toned sample to the stored error, clamps the sum, selects a colour and spreads the remaining
// difference. The rows, index buffer and counter are shared state, so rows must be converted one
// at a time, in order.
std::array<error_row, 2> error_rows{};
std::array<uint8_t, 1024> index_row{};
int16_t row_count = 0;

namespace {

// A share of e: (k e + 8) / 16 rounded towards minus infinity (arithmetic shift).
int16_t share(int16_t e, int16_t k)
{
    return static_cast<int16_t>(static_cast<int16_t>(k * e + 8) >> 4);
}

int16_t& at(error_row& r, int i, int ch)
{
    // The margin keeps neighbours of the end pixels inside the array: i = -1 lands in slot 2, i =
    // 1024 in slot 1027.
    return r[static_cast<std::size_t>(i + error_row_margin)].c[ch];
}

void add_to(error_row& r, int i, int ch, int16_t v)
{
    int16_t& slot = at(r, i, ch);
    slot = static_cast<int16_t>(slot + v);
}

}  // namespace

error_parts split_error(int16_t e)
{
    error_parts p{};
    p.below = share(e, 5);
    p.below_ahead = share(e, 1);
    p.below_behind = share(e, 3);
    // Taking the remainder makes the four parts add up to e exactly, whatever the rounding: e = 10
    // gives 3, 1 and 2, leaving 4; e = -10 gives -3, -1 and -2, leaving -4.
    p.ahead = static_cast<int16_t>(e - p.below - p.below_ahead - p.below_behind);
    return p;
}

int16_t clamp_level(int16_t v)
{
    if (v < 0) return 0;
    if (v > max_level) return max_level;
    return v;
}

void spread_error_ltr(int16_t e, int ch, int i, error_row& cur, error_row& next)
{
    const error_parts p = split_error(e);
    add_to(next, i, ch, p.below);
    add_to(next, i + 1, ch, p.below_ahead);
    add_to(next, i - 1, ch, p.below_behind);
    add_to(cur, i + 1, ch, p.ahead);
}

void spread_error_rtl(int16_t e, int ch, int i, error_row& cur, error_row& next)
{
    const error_parts p = split_error(e);
    add_to(next, i, ch, p.below);
    add_to(next, i - 1, ch, p.below_ahead);
    add_to(next, i + 1, ch, p.below_behind);
    // Mirrors the left-to-right case, since the pixel converted next is i - 1.
    add_to(cur, i - 1, ch, p.ahead);
}

void init_conversion()
{
    row_count = 0;
    for (error_row& r : error_rows) {
        for (int i = 0; i < max_conv_width; ++i) {
            for (int ch = 0; ch < 3; ++ch) at(r, i, ch) = 0;
        }
    }
}

const uint8_t* convert_row(const uint8_t* row, int16_t count)
{
    if (count <= 0) return nullptr;
    if (row_count >= max_conv_rows) return nullptr;
    // Indices beyond pixel 1024 cannot be produced; such a row fails like an
    // image taller than 1024 rows.
    if (count > max_conv_width) return nullptr;
    const int n = count;

    error_row& cur = error_rows[static_cast<std::size_t>(row_count % 2)];
    error_row& next = error_rows[static_cast<std::size_t>((row_count + 1) % 2)];
    const bool ltr = row_count % 2 == 0;

    for (int step = 0; step < n; ++step) {
        const int i = ltr ? step : n - 1 - step;
        const uint8_t* px = row + 3 * i;  // blue, green, red
        const uint8_t sample[3] = {px[2], px[1], px[0]};
        color& here = cur[static_cast<std::size_t>(i + error_row_margin)];
        for (int ch = 0; ch < 3; ++ch) {
            const int16_t level =
                static_cast<int16_t>(16 * input_tone[sample[ch]] + here.c[ch]);
            // The level replaces the error in the same entry, so selection and the new error use
            // one value; whatever the clamp cuts off is not passed on.
            here.c[ch] = clamp_level(level);
        }

        const uint8_t index = select_color(here);
        index_row[static_cast<std::size_t>(i)] = index;

        const color& chosen = vertex_table[index];
        for (int ch = 0; ch < 3; ++ch) {
            const int16_t e = static_cast<int16_t>(here.c[ch] - chosen.c[ch]);
            if (ltr) {
                spread_error_ltr(e, ch, i, cur, next);
            } else {
                spread_error_rtl(e, ch, i, cur, next);
            }
        }
    }

    // The current row becomes the next row of the following call.
    for (int i = 0; i < n; ++i) {
        // Only the first n entries are cleared, while entry n may keep spilled error, so count
        // must stay the same until init_conversion runs again.
        for (int ch = 0; ch < 3; ++ch) at(cur, i, ch) = 0;
    }
    row_count = static_cast<int16_t>(row_count + 1);
    // The next successful call overwrites this buffer.
    return index_row.data();
}

int16_t next_index_row(uint8_t* pixel_row)
{
    const uint8_t* row = tga_next_row();
    if (row == nullptr) return 1;
    const uint8_t* indices = convert_row(row, image_width);
    if (indices == nullptr) return 1;
    std::memcpy(pixel_row, indices, static_cast<std::size_t>(image_width));
    return 0;
}

}  // namespace tetrapal
