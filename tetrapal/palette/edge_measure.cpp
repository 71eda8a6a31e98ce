// Edge measures shared by the adaptive and the fixed palette generation.
#include "tetrapal/palette/edge_measure.h"


namespace tetrapal {

uint16_t weight_of(const palette_engine& pe, int ch)
{
    const settings& cfg = pe.cfg;
    // Any channel other than red or green reads the blue weight.
    const int16_t w = ch == ch_red ? cfg.red_weight : ch == ch_green ? cfg.green_weight : cfg.blue_weight;
    return static_cast<uint16_t>(w);
}

uint16_t weight_sum(const palette_engine& pe)
{
    return static_cast<uint16_t>(weight_of(pe, ch_red) + weight_of(pe, ch_green) + weight_of(pe, ch_blue));
}

uint16_t edge_dist(const palette_engine& pe, uint8_t a, uint8_t b)
{
    const auto& vertex_table = pe.part.vertex_table;
    uint32_t dist = 0;
    for (int ch = 0; ch < 3; ++ch) {
        // Widened to 32 bits, so the difference of two 16-bit coordinates cannot overflow. With
        // weights 3 and 5, differences of 100 in red and 50 in green add 300 + 250 = 550.
        const int32_t d = int32_t{vertex_table[a].c[ch]} - int32_t{vertex_table[b].c[ch]};
        dist += uint32_t{weight_of(pe, ch)} * static_cast<uint32_t>(d < 0 ? -d : d);
    }
    return static_cast<uint16_t>(dist);
}

uint16_t midpoint_level(const palette_engine& pe, uint8_t a, uint8_t b, int ch)
{
    const auto& vertex_table = pe.part.vertex_table;
    const auto sum = static_cast<uint16_t>(static_cast<uint16_t>(vertex_table[a].c[ch]) +
                                           static_cast<uint16_t>(vertex_table[b].c[ch]));
    // One bit of the shift halves the sum and four turn sixteenths into levels: 1360 and 4080 give
    // 5440 >> 5 = 170.
    return static_cast<uint16_t>(sum >> 5);
}

int16_t error_threshold(const palette_engine& pe)
{
    // Weights summing to 10 and a min_error of 16 give 160.
    return static_cast<int16_t>(wrap_mul32(weight_sum(pe), pe.cfg.min_error));
}

int32_t wrap_mul32(int32_t a, int32_t b)
{
    // Multiplied as unsigned because signed overflow is undefined; the low 32 bits are the same
    // either way.
    return static_cast<int32_t>(static_cast<uint32_t>(a) * static_cast<uint32_t>(b));
}

}  // namespace tetrapal
