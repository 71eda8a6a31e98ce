// Colour census: hash table of the image's quantised colours with pixel counts.
#include "tetrapal/palette/census.h"

#include <new>

#include "tetrapal/shell/tga_reader.h"
#include "tetrapal/shell/tone_tables.h"
#include "tetrapal/tetrapal.h"

namespace tetrapal {

std::unique_ptr<census_entry[]> color_census;
std::unique_ptr<uint16_t[]> census_hash;
int16_t census_free = census_size;
uint8_t red_mask = 0xFF;
uint8_t green_mask = 0xFF;
uint8_t blue_mask = 0xFF;

int16_t census_create()
{
    census_hash.reset(new (std::nothrow) uint16_t[census_chains]());
    if (!census_hash) {
        return 1;
    }
    color_census.reset(new (std::nothrow) census_entry[census_size + 1]());
    if (!color_census) {
        return 1;
    }
    return 0;
}

void census_release()
{
    color_census.reset();
    census_hash.reset();
}

int16_t census_add(uint8_t* p)
{
    p[0] &= red_mask;
    p[1] &= green_mask;
    p[2] &= blue_mask;

    // The kept bits of red, green and blue side by side, red highest.
    const auto rs = static_cast<uint32_t>(red_shift);
    const auto gs = static_cast<uint32_t>(green_shift);
    const auto bs = static_cast<uint32_t>(blue_shift);
    const uint32_t key = ((uint32_t{p[0]} >> rs) << (8 - gs) | uint32_t{p[1]} >> gs) << (8 - bs) |
                         uint32_t{p[2]} >> bs;
    const auto h = static_cast<uint16_t>(key % census_chains);

    for (uint16_t i = census_hash[h]; i != 0; i = color_census[i].next) {
        census_entry& e = color_census[i];
        if (e.rgb[0] == p[0] && e.rgb[1] == p[1] && e.rgb[2] == p[2]) {
            // 24-bit count: the low word carries into the high byte.
            e.count_low = static_cast<uint16_t>(e.count_low + 1);
            if (e.count_low == 0) {
                e.count_high = static_cast<uint8_t>(e.count_high + 1);
            }
            return 0;
        }
    }

    if (census_free < 1) {
        return 1;
    }
    const auto i = static_cast<uint16_t>(census_free);
    census_free = static_cast<int16_t>(census_free - 1);
    census_entry& e = color_census[i];
    e.rgb[0] = p[0];
    e.rgb[1] = p[1];
    e.rgb[2] = p[2];
    e.count_high = 0;
    e.count_low = 1;
    e.next = census_hash[h];
    census_hash[h] = i;
    return 0;
}

int16_t take_census()
{
    for (int16_t y = 0; y < image_height; ++y) {
        const uint8_t* row = tga_next_row();
        if (row == nullptr) {
            return 1;
        }
        // Source pixels are blue, green, red; the census works in R, G, B.
        for (int16_t x = 0; x < image_width; ++x, row += 3) {
            uint8_t p[3] = {input_tone[row[2]], input_tone[row[1]], input_tone[row[0]]};
            census_add(p);
        }
    }
    return 0;
}

}  // namespace tetrapal
