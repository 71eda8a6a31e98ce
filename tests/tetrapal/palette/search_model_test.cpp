// The full search against a slow, obvious model of it: weights by true
// division by each record's scale, the root found by scanning the faces, the
// walk one record at a time. Held against each other on a grid over the whole
// cube for a table of palettes; the model counts the ties it met, so that the
// grid is seen to reach every tie rule.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "tests/tetrapal/support/engine_fixture.h"
#include "tetrapal/palette/partition.h"
#include "tetrapal/palette/selection.h"
#include "tetrapal/tetrapal.h"

namespace tetrapal {
namespace {

// How often the model met each tie while it searched.
struct tie_counts {
    uint64_t low_high = 0;     // a level as far from its sub-cube's low face as from its high one
    uint64_t nearest = 0;      // two channels' faces equally near, for the nearest face
    uint64_t second = 0;       // the same among the two other channels
    uint64_t descend = 0;      // equal weights at the two ends of a split edge
    uint64_t slot_0_1 = 0;     // the leaf's weights 0 and 1 equal
    uint64_t slot_later = 0;   // weight 2 or 3 equal to the largest before it
};

struct search_model {
    const partition& part;
    tie_counts ties;

    std::array<int16_t, 4> weights(const tetra& t, const color& p) const
    {
        const color& base = part.vertex_table[t.vertex[0]];
        std::array<int16_t, 4> w{};
        int32_t sum = 0;
        for (int k = 0; k < 3; ++k) {
            int32_t dot = 0;
            for (int ch = 0; ch < 3; ++ch) {
                dot += int32_t{static_cast<int16_t>(p.c[ch] - base.c[ch])} * t.normal[k][ch];
            }
            int32_t q = dot / t.scale[k];
            q = q > 32767 ? 32767 : q < -32768 ? -32768 : q;
            w[static_cast<size_t>(k + 1)] = static_cast<int16_t>(q);
            sum += q;
        }
        w[0] = static_cast<int16_t>(512 - sum);
        return w;
    }

    int16_t root(const color& p)
    {
        int cube[3];
        int32_t dist[6];
        for (int ch = 0; ch < 3; ++ch) {
            const int v = p.c[ch];
            cube[ch] = v / cube_side > 2 ? 2 : v / cube_side;
            const int32_t local = (v - cube_side * cube[ch]) * 3;
            dist[2 * ch] = local < 0 ? -local : local;
            dist[2 * ch + 1] = 4080 - local < 0 ? local - 4080 : 4080 - local;
            if (dist[2 * ch] == dist[2 * ch + 1]) ++ties.low_high;
        }
        int nearest = 0;
        for (int f = 1; f < 6; ++f) {
            if (dist[f] < dist[nearest]) nearest = f;
        }
        for (int f = nearest + 1; f < 6; ++f) {
            if (f / 2 != nearest / 2 && dist[f] == dist[nearest]) ++ties.nearest;
        }
        int second = -1;
        for (int f = 0; f < 6; ++f) {
            if (f / 2 == nearest / 2) continue;
            if (second >= 0 && dist[f] == dist[second] && f / 2 != second / 2) ++ties.second;
            if (second < 0 || dist[f] < dist[second]) second = f;
        }
        return part.root_tetra[9 * cube[0] + 3 * cube[1] + cube[2]][face_pair_tetra[nearest][second]];
    }

    int16_t leaf(const color& p)
    {
        int16_t k = root(p);
        for (;;) {
            const tetra& t = *tetra_record(part, k);
            if (t.child[0] == 0) return k;
            const std::array<int16_t, 4> w = weights(t, p);
            const int16_t a = w[static_cast<size_t>(t.child[0] >> 14)];
            const int16_t b = w[static_cast<size_t>(t.child[1] >> 14)];
            if (a == b) ++ties.descend;
            const int16_t next = static_cast<int16_t>((a > b ? t.child[1] : t.child[0]) & 0x3FFF);
            if (next == 0) return k;
            k = next;
        }
    }

    uint8_t search(const color& p)
    {
        const tetra& t = *tetra_record(part, leaf(p));
        const std::array<int16_t, 4> w = weights(t, p);
        if (w[0] == w[1]) ++ties.slot_0_1;
        size_t slot = w[0] > w[1] ? 0 : 1;
        for (size_t s = 2; s < 4; ++s) {
            if (w[s] == w[slot]) ++ties.slot_later;
            if (w[s] > w[slot]) slot = s;
        }
        return t.vertex[slot];
    }
};

TEST(weight_division, multiplication_matches_division_for_every_16_bit_divisor)
{
    for (int32_t d = -32768; d <= 32767; ++d) {
        if (d == 0) continue;
        const weight_divisor w = weight_divisor_of(static_cast<int16_t>(d));
        const int32_t a = d < 0 ? -d : d;
        const int32_t top = (1 << 29) - 1;
        // Around 0, around each of the first and last multiples of d, and the ends.
        const int32_t xs[] = {0, 1, a - 1, a, a + 1, 2 * a - 1, 2 * a, top / a * a - 1, top / a * a,
                              top / a * a + 1 > top ? top : top / a * a + 1, top, top - 1};
        for (int32_t x : xs) {
            for (int32_t signed_x : {x, -x}) {
                ASSERT_EQ(divide_weight(signed_x, w), signed_x / d) << signed_x << " / " << d;
            }
        }
    }
    EXPECT_EQ(divide_weight(12345, weight_divisor_of(0)), 0);
}

// An uncompressed 24-bit Targa picture, top row first, of smooth gradients with
// a few sharp patches, into a temporary file.
std::FILE* gradient_tga(int width, int height)
{
    std::FILE* f = std::tmpfile();
    if (f == nullptr) return nullptr;
    const uint8_t header[18] = {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                static_cast<uint8_t>(width), static_cast<uint8_t>(width >> 8),
                                static_cast<uint8_t>(height), static_cast<uint8_t>(height >> 8), 24, 0x20};
    std::fwrite(header, 1, sizeof header, f);
    uint32_t noise = 7;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            noise = noise * 1103515245u + 12345u;
            int r = x * 255 / (width - 1);
            int g = y * 255 / (height - 1);
            int b = (x + y) * 255 / (width + height - 2);
            if ((x / 16 + y / 16) % 5 == 0) {  // patches of one colour with noise
                r = 200 + static_cast<int>(noise >> 28);
                g = 40;
                b = 90 + static_cast<int>(noise >> 27 & 7);
            }
            const uint8_t px[3] = {static_cast<uint8_t>(b), static_cast<uint8_t>(g), static_cast<uint8_t>(r)};
            std::fwrite(px, 1, 3, f);
        }
    }
    std::rewind(f);
    return f;
}

struct palette_case {
    const char* name;
    int16_t max_colors;  // 0: the symmetric palette below
    bool fixed_palette;
    bool meets_every_tie;  // the grid is expected to meet every kind of tie
};

// The lattice with the diagonals of all 27 sub-cubes split, then a few edges
// that meet at black and white: a symmetric palette, full of equal weights.
void symmetric_palette()
{
    ASSERT_EQ(build_partition(engine().part), 0);
    for (int q = 0; q < cube_count; ++q) {
        const tetra& t = *tetra_record(engine().part, engine().part.root_tetra[q][0]);
        ASSERT_EQ(split_edge(engine().part, static_cast<int16_t>(64 + q), t.vertex[0], t.vertex[1]), 0);
    }
    ASSERT_EQ(split_edge(engine().part, 91, 0, 64), 0);
    ASSERT_EQ(split_edge(engine().part, 92, 7, 64), 0);
    ASSERT_EQ(split_edge(engine().part, 93, 63, 90), 0);
}

void PrintTo(const palette_case& c, std::ostream* os)
{
    *os << c.name;
}

class search_against_model : public ::testing::TestWithParam<palette_case> {
protected:
    void TearDown() override { reset_engine(); }
};

// Every colour whose channels are multiples of 17: 241 levels per channel
// from 0 to 4080, the lattice levels, the middles of the sub-cubes and the
// levels equally far from two faces among them. Both searches on each; the
// first disagreements are reported.
TEST_P(search_against_model, over_a_grid_of_the_whole_cube)
{
    const palette_case& c = GetParam();
    reset_engine();
    if (c.max_colors == 0) {
        symmetric_palette();
        if (HasFatalFailure()) return;
    } else {
        std::unique_ptr<std::FILE, int (*)(std::FILE*)> image(gradient_tga(96, 80), &std::fclose);
        ASSERT_NE(image, nullptr);
        cfg().max_colors = c.max_colors;
        cfg().fixed_palette = c.fixed_palette;
        ASSERT_EQ(open_reader(image.get()), tga_ok);
        ASSERT_GT(run_palette(c.max_colors), 0);
    }
    search_model model{engine().part, {}};
    uint64_t differ = 0;
    for (int r = 0; r <= 4080; r += 17) {
        for (int g = 0; g <= 4080; g += 17) {
            for (int b = 0; b <= 4080; b += 17) {
                const color p{{static_cast<int16_t>(r), static_cast<int16_t>(g), static_cast<int16_t>(b)}};
                const int16_t leaf = locate_leaf(engine().part, p);
                const int16_t model_leaf = model.leaf(p);
                const uint8_t index = search_color(engine().part, p);
                const uint8_t model_index = model.search(p);
                if ((leaf != model_leaf || index != model_index) && ++differ <= 5) {
                    ADD_FAILURE() << "(" << r << ", " << g << ", " << b << "): leaf " << leaf << " index "
                                  << int{index} << ", the model's " << model_leaf << " and " << int{model_index};
                }
            }
        }
    }
    EXPECT_EQ(differ, 0u);
    if (c.meets_every_tie) {
        EXPECT_GT(model.ties.low_high, 0u);
        EXPECT_GT(model.ties.nearest, 0u);
        EXPECT_GT(model.ties.second, 0u);
        EXPECT_GT(model.ties.descend, 0u);
        EXPECT_GT(model.ties.slot_0_1, 0u);
        EXPECT_GT(model.ties.slot_later, 0u);
    }
}

INSTANTIATE_TEST_SUITE_P(palettes, search_against_model,
                         ::testing::Values(palette_case{"lattice_n64", 64, false, false},
                                           palette_case{"fixed_f", 256, true, true},
                                           palette_case{"adaptive_256", 256, false, false},
                                           palette_case{"adaptive_n100", 100, false, false},
                                           palette_case{"symmetric_with_ties", 0, false, true}),
                         [](const ::testing::TestParamInfo<palette_case>& i) { return std::string(i.param.name); });

}  // namespace
}  // namespace tetrapal
