// Edge measures shared by the adaptive and the fixed palette generation.
#include "tetrapal/palette/edge_measure.h"

#include "tetrapal/palette/partition.h"
#include "tetrapal/tetrapal.h"

namespace tetrapal {

uint16_t weight_of(int ch)
{
    const int16_t w = ch == ch_red ? red_weight : ch == ch_green ? green_weight : blue_weight;
    return static_cast<uint16_t>(w);
}

uint16_t weight_sum()
{
    return static_cast<uint16_t>(weight_of(ch_red) + weight_of(ch_green) + weight_of(ch_blue));
}

// Absolute differences are weighted per channel, so with weights 3, 5 and 2 a step of 16 in every
// channel gives 48 + 80 + 32 = 160.
uint16_t edge_dist(uint8_t a, uint8_t b)
{
    uint32_t dist = 0;
    for (int ch = 0; ch < 3; ++ch) {
        const int32_t d = int32_t{vertex_table[a].c[ch]} - int32_t{vertex_table[b].c[ch]};
        dist += uint32_t{weight_of(ch)} * static_cast<uint32_t>(d < 0 ? -d : d);
    }
    return static_cast<uint16_t>(dist);
}

uint16_t midpoint_level(uint8_t a, uint8_t b, int ch)
{
    const auto sum = static_cast<uint16_t>(static_cast<uint16_t>(vertex_table[a].c[ch]) +
                                           static_cast<uint16_t>(vertex_table[b].c[ch]));
    // One shift does two jobs: one bit halves the sum and four turn sixteenths into levels, so
    // 4080 + 4080 = 8160 gives 255.
    return static_cast<uint16_t>(sum >> 5);
}

int16_t error_threshold()
{
    // worst_edge compares this signed value with an unsigned error, so a product that wraps
    // negative zeroes no error.
    return static_cast<int16_t>(wrap_mul32(weight_sum(), min_error));
}

int32_t wrap_mul32(int32_t a, int32_t b)
{
    return static_cast<int32_t>(static_cast<uint32_t>(a) * static_cast<uint32_t>(b));
}

}  // namespace tetrapal
