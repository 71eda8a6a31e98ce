// The initial partition: lattice numbering, the 162 root records with their
// normals and scales, the integer Gram-Schmidt step, weights and root location.
#include <gtest/gtest.h>

#include <array>
#include <set>
#include <tuple>

#include "tetrapal/palette/partition.h"
#include "tests/tetrapal/support/engine_fixture.h"

namespace tetrapal {
namespace {

color col(int16_t r, int16_t g, int16_t b)
{
    return color{{r, g, b}};
}

using vec3 = std::array<int16_t, 3>;
using weights = std::array<int16_t, 4>;

class partition_test : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(build_partition(engine().part), 0); }
};

TEST_F(partition_test, build_hands_out_records_4000_down_to_3839)
{
    EXPECT_EQ(engine().part.tetra_free, 3838);
    for (int q = 0; q < cube_count; ++q) {
        for (int t = 0; t < cube_tetras; ++t) {
            const int16_t k = engine().part.root_tetra[q][t];
            EXPECT_EQ(k, 4000 - 6 * q - t) << "sub-cube " << q << " tetrahedron " << t;
            const tetra* r = tetra_record(engine().part, k);
            ASSERT_NE(r, nullptr);
            EXPECT_EQ(r->child[0], 0);
            EXPECT_EQ(r->child[1], 0);
        }
    }
    EXPECT_EQ(tetra_record(engine().part, 3838), nullptr);
    EXPECT_EQ(tetra_record(engine().part, 4001), nullptr);
    EXPECT_EQ(tetra_record(engine().part, 0), nullptr);
}

TEST_F(partition_test, lattice_points_are_numbered_in_order_first_met)
{
    // Levels 0, 85, 170, 255.
    const struct {
        int index;
        int r, g, b;
    } cases[] = {
        {0, 0, 0, 0},       {1, 0, 0, 85},      {2, 0, 85, 0},     {3, 0, 85, 85},
        {4, 85, 0, 0},      {5, 85, 0, 85},     {6, 85, 85, 0},    {7, 85, 85, 85},
        {8, 0, 0, 170},     {9, 0, 85, 170},    {10, 85, 0, 170},  {11, 85, 85, 170},
        {12, 0, 0, 255},    {13, 0, 85, 255},   {14, 85, 0, 255},  {15, 85, 85, 255},
        {16, 0, 170, 0},    {17, 0, 170, 85},   {18, 85, 170, 0},  {19, 85, 170, 85},
        {20, 0, 170, 170},  {21, 85, 170, 170}, {63, 255, 255, 255},
    };
    for (const auto& c : cases) {
        const color& v = engine().part.vertex_table[static_cast<size_t>(c.index)];
        EXPECT_EQ(v.c[ch_red], c.r * 16) << "entry " << c.index;
        EXPECT_EQ(v.c[ch_green], c.g * 16) << "entry " << c.index;
        EXPECT_EQ(v.c[ch_blue], c.b * 16) << "entry " << c.index;
    }
    std::set<std::tuple<int, int, int>> seen;
    for (int i = 0; i < lattice_colors; ++i) {
        const color& v = engine().part.vertex_table[static_cast<size_t>(i)];
        for (int16_t x : v.c) {
            EXPECT_EQ(x % cube_side, 0) << "entry " << i;
        }
        seen.insert({v.c[0], v.c[1], v.c[2]});
    }
    EXPECT_EQ(seen.size(), 64u);
}

TEST_F(partition_test, record_4000_is_the_first_tetrahedron_of_sub_cube_0)
{
    const tetra& t = *tetra_record(engine().part, 4000);
    EXPECT_EQ(t.vertex[0], 0);
    EXPECT_EQ(t.vertex[1], 7);
    EXPECT_EQ(t.vertex[2], 1);
    EXPECT_EQ(t.vertex[3], 3);
    const int16_t normals[3][3] = {{1360, 0, 0}, {0, -680, 680}, {-680, 680, 0}};
    const int16_t scales[3] = {3613, 1806, 1806};
    for (int k = 0; k < 3; ++k) {
        for (int ch = 0; ch < 3; ++ch) {
            EXPECT_EQ(t.normal[k][ch], normals[k][ch]) << "normal " << k << " channel " << ch;
        }
        EXPECT_EQ(t.scale[k], scales[k]) << "scale " << k;
    }
}

// Every root is a translate of one of the six tetrahedra of sub-cube 0, whose
// corners step from corner 0 along channel f1 (to vertex[2]), then f2 (to
// vertex[3]), then f3 (to vertex[1] = corner 7). The normals are those of record
// 4000 with the channels renamed: 1360 along f3; 680 (f1 - f2); 680 (f2 - f3).
TEST_F(partition_test, every_root_has_its_corners_normals_and_scales)
{
    for (int q = 0; q < cube_count; ++q) {
        const int lower[3] = {q / 9 * cube_side, q / 3 % 3 * cube_side, q % 3 * cube_side};
        for (int t = 0; t < cube_tetras; ++t) {
            const tetra& r = *tetra_record(engine().part, engine().part.root_tetra[q][t]);
            SCOPED_TRACE(testing::Message() << "sub-cube " << q << " tetrahedron " << t);
            for (int j = 0; j < 4; ++j) {
                const int corner = cube_tetra_corners[t][j];
                const color& v = engine().part.vertex_table[r.vertex[j]];
                EXPECT_EQ(v.c[ch_red], lower[0] + (corner >> 2 & 1) * cube_side);
                EXPECT_EQ(v.c[ch_green], lower[1] + (corner >> 1 & 1) * cube_side);
                EXPECT_EQ(v.c[ch_blue], lower[2] + (corner & 1) * cube_side);
            }
            const int step1 = cube_tetra_corners[t][2];
            const int step2 = cube_tetra_corners[t][3] ^ step1;
            // Corner bit 4 is red (channel 0), 2 green, 1 blue.
            auto channel_of = [](int bit) { return bit == 4 ? 0 : bit == 2 ? 1 : 2; };
            const int f1 = channel_of(step1);
            const int f2 = channel_of(step2);
            const int f3 = 3 - f1 - f2;
            int expected[3][3] = {};
            expected[0][f3] = 1360;
            expected[1][f1] = 680;
            expected[1][f2] = -680;
            expected[2][f2] = 680;
            expected[2][f3] = -680;
            for (int k = 0; k < 3; ++k) {
                for (int ch = 0; ch < 3; ++ch) {
                    EXPECT_EQ(r.normal[k][ch], expected[k][ch]) << "normal " << k << " ch " << ch;
                }
            }
            EXPECT_EQ(r.scale[0], 3613);
            EXPECT_EQ(r.scale[1], 1806);
            EXPECT_EQ(r.scale[2], 1806);
        }
    }
}

// A record of no particular symmetry, where the order of the arguments of each
// Gram-Schmidt pass changes the rounding: orthogonalize(e1, e2, e3) in place of
// (e2, e1, e3) would give (-13, -83, 768) for the third normal.
TEST_F(partition_test, new_tetra_normals_and_scales_of_an_irregular_record)
{
    engine().part.vertex_table[200] = col(0, 0, 0);
    engine().part.vertex_table[201] = col(1000, 300, 50);
    engine().part.vertex_table[202] = col(200, 900, 100);
    engine().part.vertex_table[203] = col(100, 200, 800);
    const int16_t k = new_tetra(engine().part, 200, 201, 202, 203);
    EXPECT_EQ(k, 3838);
    EXPECT_EQ(engine().part.tetra_free, 3837);
    const tetra& t = *tetra_record(engine().part, k);
    const int16_t normals[3][3] = {{888, -190, -63}, {-210, 727, -155}, {-14, -82, 768}};
    const int16_t scales[3] = {1617, 1166, 1165};
    for (int i = 0; i < 3; ++i) {
        for (int ch = 0; ch < 3; ++ch) {
            EXPECT_EQ(t.normal[i][ch], normals[i][ch]) << "normal " << i << " channel " << ch;
        }
        EXPECT_EQ(t.scale[i], scales[i]) << "scale " << i;
    }
    EXPECT_EQ(tetra_weights(engine().part, t, col(1000, 300, 50)), (weights{1, 511, 0, 0}));
}

TEST(orthogonalize_test, removes_the_parts_along_a_and_b_with_truncating_quotients)
{
    const struct {
        const char* name;
        vec3 a, b, c, expected;
    } cases[] = {
        // Exact case: the first normal of record 4000.
        {"root normal", {0, 0, 1360}, {0, 1360, 1360}, {1360, 1360, 1360}, {1360, 0, 0}},
        // Quotients 906.67, 453.33, 453.66 and 227.33 all truncate toward zero.
        {"diagonal first", {1360, 1360, 1360}, {0, 1360, 1360}, {0, 1360, 0}, {0, 680, -680}},
        // A zero a (na 0) adds no terms along a.
        {"zero a", {0, 0, 0}, {0, 4, 0}, {3, 5, 0}, {3, 0, 0}},
        // b along a leaves b' zero (nb 0): no term along b'.
        {"b along a", {0, 4, 0}, {0, 4, 0}, {3, 5, 0}, {3, 0, 0}},
        // Everything degenerate: c comes back unchanged.
        {"all zero", {0, 0, 0}, {0, 0, 0}, {7, -8, 9}, {7, -8, 9}},
        // Short vectors: (1 + 2) >> 2 makes na 0.
        {"unit a", {0, 1, 0}, {0, 0, 1}, {1, 0, 0}, {1, 0, 0}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(orthogonalize(c.a, c.b, c.c), c.expected) << c.name;
    }
}

TEST_F(partition_test, weights_in_record_4000)
{
    const struct {
        color p;
        weights w;
    } cases[] = {
        {col(0, 0, 0), {512, 0, 0, 0}},
        {col(1360, 1360, 1360), {1, 511, 0, 0}},
        {col(0, 0, 1360), {0, 0, 512, 0}},
        {col(0, 1360, 1360), {0, 0, 0, 512}},
        {col(680, 680, 680), {257, 255, 0, 0}},
        {col(681, 681, 681), {256, 256, 0, 0}},
    };
    const tetra& t = *tetra_record(engine().part, 4000);
    for (const auto& c : cases) {
        EXPECT_EQ(tetra_weights(engine().part, t, c.p), c.w)
            << "(" << c.p.c[0] << ", " << c.p.c[1] << ", " << c.p.c[2] << ")";
    }
}

// A tiny record (edges of 22 sixteenths, scales 1) and colours far outside it:
// the weight quotients do not fit 16 bits and saturate; w0 wraps.
TEST_F(partition_test, weight_quotients_beyond_16_bits_saturate)
{
    engine().part.vertex_table[200] = col(2000, 2000, 2000);
    engine().part.vertex_table[201] = col(2022, 2000, 2000);
    engine().part.vertex_table[202] = col(2000, 2022, 2000);
    engine().part.vertex_table[203] = col(2000, 2000, 2022);
    const int16_t k = new_tetra(engine().part, 200, 201, 202, 203);
    ASSERT_GT(k, 0);
    const tetra& t = *tetra_record(engine().part, k);
    EXPECT_EQ(t.scale[0], 1);
    EXPECT_EQ(tetra_weights(engine().part, t, col(4080, 4080, 4080)), (weights{-32253, 32767, 32767, 32767}));
    EXPECT_EQ(tetra_weights(engine().part, t, col(0, 0, 0)), (weights{-32256, -32768, -32768, -32768}));
}

TEST_F(partition_test, degenerate_record_has_scales_of_one)
{
    const int16_t k = new_tetra(engine().part, 200, 200, 200, 200);  // four equal (zero) vertices
    ASSERT_GT(k, 0);
    const tetra& t = *tetra_record(engine().part, k);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(t.scale[i], 1);
        for (int ch = 0; ch < 3; ++ch) {
            EXPECT_EQ(t.normal[i][ch], 0);
        }
    }
    EXPECT_EQ(tetra_weights(engine().part, t, col(4080, 0, 4080)), (weights{512, 0, 0, 0}));
}

TEST_F(partition_test, locate_root_breaks_face_ties_toward_the_lower_face)
{
    const struct {
        color p;
        int16_t record;
    } cases[] = {
        // R and G both on their low faces: face 0 is the nearest, not 2.
        {col(0, 0, 500), 4000},
        // G and B on their low faces: face 2, then face 4 among R and B.
        {col(500, 0, 0), 3998},
        // All three low faces tie: faces 0 and 2, tetrahedron 0.
        {col(0, 0, 0), 4000},
        {col(300, 300, 300), 4000},
        // Sub-cube 13's lower corner; tetrahedron 0 of it.
        {col(1360, 1360, 1360), 3922},
        // All three high faces of sub-cube 26 tie: faces 1 and 3, tetrahedron 3.
        {col(4080, 4080, 4080), 3841},
        // Nearer the high faces than the low ones inside sub-cube 0.
        {col(700, 700, 700), 3997},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(locate_root(engine().part, c.p), c.record)
            << "(" << c.p.c[0] << ", " << c.p.c[1] << ", " << c.p.c[2] << ")";
    }
}

// Every colour of the cube, boundaries included, lies in the root found for it:
// in its sub-cube (4080 belongs to index 2), with no negative weight.
TEST_F(partition_test, locate_root_finds_a_root_holding_every_colour)
{
    const int16_t values[] = {0,    1,    7,    8,    679,  680,  681,  1359, 1360, 1361,
                              2039, 2040, 2041, 2719, 2720, 2721, 3399, 4072, 4079, 4080};
    for (int16_t r : values) {
        for (int16_t g : values) {
            for (int16_t b : values) {
                const color p = col(r, g, b);
                const int16_t k = locate_root(engine().part, p);
                auto index = [](int16_t v) { return v / cube_side > 2 ? 2 : v / cube_side; };
                const int q = 9 * index(r) + 3 * index(g) + index(b);
                EXPECT_LE(k, 4000 - 6 * q);
                EXPECT_GE(k, 4000 - 6 * q - 5);
                const weights w = tetra_weights(engine().part, *tetra_record(engine().part, k), p);
                for (int16_t x : w) {
                    EXPECT_GE(x, 0) << "(" << r << ", " << g << ", " << b << ") in " << k;
                }
            }
        }
    }
}

}  // namespace
}  // namespace tetrapal
