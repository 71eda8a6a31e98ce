// Pixel conversion pass: input tone, diffused error, colour selection.
#include "tetrapal/run/conversion_pass.h"

#include <algorithm>
#include <new>

#include "tetrapal/palette/selection.h"

namespace tetrapal {

namespace {

// A share of e: (k e + 8) / 16 rounded towards minus infinity (arithmetic shift).
int16_t share(int16_t e, int16_t k)
{
    return static_cast<int16_t>(static_cast<int16_t>(k * e + 8) >> 4);
}

}  // namespace

int16_t clamp_level(int16_t v)
{
    // One test for both ends: most levels lie inside, and a branch the
    // processor predicts keeps the clamp off the pixel-to-pixel path.
    if (static_cast<uint16_t>(v) > static_cast<uint16_t>(max_level)) [[unlikely]] {
        return v < 0 ? int16_t{0} : max_level;
    }
    return v;
}

int16_t init_conversion(conversion_pass& pass, const partition& part, const tone_table& input_tone,
                        bool fast_select, int32_t width)
{
    if (width < 1) return 1;
    pass.width = width;
    pass.row_count = 0;
    // Every entry, the margins too: what an earlier conversion left in them is
    // never read, but no state of it should outlive the next start.
    const std::size_t entries = static_cast<std::size_t>(width) + 2 * error_row_margin;
    try {
        for (error_row& r : pass.error_rows) r.assign(entries, color{{0, 0, 0}});
        pass.index_row.assign(static_cast<std::size_t>(width), 0);
    } catch (const std::bad_alloc&) {
        return 1;
    }
    for (std::size_t k = 0; k < pass.pass_colors.size(); ++k) {
        const color& v = part.vertex_table[k];
        pass.pass_colors[k] = pass_color{{v.c[ch_red], v.c[ch_green], v.c[ch_blue], 0}};
    }
    pass.cache = fast_select ? pass.select_cache.get() : nullptr;
    pass.part = &part;
    pass.input_tone = &input_tone;
    return 0;
}

namespace {

// One channel's error e at a pixel spreads as four shares: (5e + 8) / 16 below,
// (e + 8) / 16 below and ahead, (3e + 8) / 16 below and behind (each rounded
// towards minus infinity), and the rest ahead, so that the four add up to e
// exactly. "Ahead" is the scan direction, `dir` (1 left to right, -1 right to
// left). The three shares below are added into the next row at once; the part
// ahead stays in `ahead`, since the next pixel needs it at once. The current
// row is only read; it is cleared after the row, for its next use as the next
// row. `cached`: colours are selected through the cache (fast_select on).
template <int dir, bool cached>
void convert_pixels(const uint8_t* row, int n, color* cur, color* next, uint8_t* index_row,
                    const std::array<pass_color, palette_size>& pass_colors, const partition& part,
                    const tone_table& input_tone, uint8_t* cache)
{
    int16_t ahead[3] = {0, 0, 0};
    int i = dir > 0 ? 0 : n - 1;
    for (int step = 0; step < n; ++step, i += dir) {
        const uint8_t* px = row + 3 * i;  // blue, green, red
        const uint8_t sample[3] = {px[2], px[1], px[0]};
        const color& received = cur[static_cast<std::size_t>(i + error_row_margin)];
        color here;
        for (int ch = 0; ch < 3; ++ch) {
            // The colour with all error received so far, clamped.
            const auto err = static_cast<int16_t>(received.c[ch] + ahead[ch]);
            here.c[ch] = clamp_level(static_cast<int16_t>(16 * input_tone[sample[ch]] + err));
        }

        const uint8_t index = cached ? select_cached(part, here, cache) : search_color(part, here);
        index_row[i] = index;

        const pass_color& chosen = pass_colors[index];
        color& below = next[static_cast<std::size_t>(i + error_row_margin)];
        color& below_ahead = next[static_cast<std::size_t>(i + dir + error_row_margin)];
        color& below_behind = next[static_cast<std::size_t>(i - dir + error_row_margin)];
        for (int ch = 0; ch < 3; ++ch) {
            const auto e = static_cast<int16_t>(here.c[ch] - chosen.c[ch]);
            const int16_t s5 = share(e, 5);
            const int16_t s1 = share(e, 1);
            const int16_t s3 = share(e, 3);
            below.c[ch] = static_cast<int16_t>(below.c[ch] + s5);
            below_ahead.c[ch] = static_cast<int16_t>(below_ahead.c[ch] + s1);
            below_behind.c[ch] = static_cast<int16_t>(below_behind.c[ch] + s3);
            ahead[ch] = static_cast<int16_t>(e - static_cast<int16_t>(s5 + s1 + s3));
        }
    }
    std::fill_n(cur + error_row_margin, n, color{{0, 0, 0}});
}

}  // namespace

const uint8_t* convert_row(conversion_pass& pass, const uint8_t* row, int32_t count)
{
    if (count <= 0 || count > pass.width) return nullptr;

    color* const cur = pass.error_rows[static_cast<std::size_t>(pass.row_count % 2)].data();
    color* const next = pass.error_rows[static_cast<std::size_t>((pass.row_count + 1) % 2)].data();
    // Even rows left to right, odd rows right to left; one loop for each
    // direction, with and without the cache.
    const auto convert = [&](auto pixels) {
        pixels(row, count, cur, next, pass.index_row.data(), pass.pass_colors, *pass.part, *pass.input_tone,
               pass.cache);
    };
    const bool even = pass.row_count % 2 == 0;
    if (pass.cache != nullptr && even) {
        convert(convert_pixels<1, true>);
    } else if (pass.cache != nullptr) {
        convert(convert_pixels<-1, true>);
    } else if (even) {
        convert(convert_pixels<1, false>);
    } else {
        convert(convert_pixels<-1, false>);
    }
    pass.row_count += 1;
    return pass.index_row.data();
}

}  // namespace tetrapal
