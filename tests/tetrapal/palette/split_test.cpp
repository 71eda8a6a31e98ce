// Edge bisection: record numbering of the children, their slots and vertices,
// the midpoint, descending through a split, and the ways a split fails.
#include <gtest/gtest.h>

#include "tetrapal/palette/partition.h"
#include "tests/tetrapal/support/engine_fixture.h"

namespace tetrapal {
namespace {

color col(int16_t r, int16_t g, int16_t b)
{
    return color{{r, g, b}};
}

class split_test : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(build_partition(engine().part), 0); }
};

uint16_t child_number(uint16_t word)
{
    return word & child_number_mask;
}

uint16_t child_slot(uint16_t word)
{
    return static_cast<uint16_t>(word >> child_slot_shift);
}

// The main diagonal of sub-cube 0 (vertices 0 and 7) is vertex[0]-vertex[1] of
// its six tetrahedra and of no other leaf.
TEST_F(split_test, main_diagonal_of_sub_cube_0_splits_its_six_roots_newest_first)
{
    ASSERT_EQ(split_edge(engine().part, 64, 0, 7), 0);
    EXPECT_EQ(engine().part.vertex_table[64].c[ch_red], 680);
    EXPECT_EQ(engine().part.vertex_table[64].c[ch_green], 680);
    EXPECT_EQ(engine().part.vertex_table[64].c[ch_blue], 680);
    EXPECT_EQ(engine().part.tetra_free, 3826);
    for (int16_t parent = 3995; parent <= 4000; ++parent) {
        SCOPED_TRACE(testing::Message() << "record " << parent);
        const tetra& t = *tetra_record(engine().part, parent);
        const uint16_t a = static_cast<uint16_t>(3838 - 2 * (parent - 3995));
        EXPECT_EQ(child_number(t.child[0]), a);
        EXPECT_EQ(child_number(t.child[1]), a - 1);
        // Vertex 0 sits in slot 0 and vertex 7 in slot 1 of every root.
        EXPECT_EQ(child_slot(t.child[0]), 0);
        EXPECT_EQ(child_slot(t.child[1]), 1);
        const tetra& ca = *tetra_record(engine().part, static_cast<int16_t>(a));
        const tetra& cb = *tetra_record(engine().part, static_cast<int16_t>(a - 1));
        const uint8_t va[4] = {64, t.vertex[2], t.vertex[3], 7};
        const uint8_t vb[4] = {64, t.vertex[2], t.vertex[3], 0};
        for (int j = 0; j < 4; ++j) {
            EXPECT_EQ(ca.vertex[j], va[j]) << "child A slot " << j;
            EXPECT_EQ(cb.vertex[j], vb[j]) << "child B slot " << j;
        }
        EXPECT_EQ(ca.child[0] | ca.child[1] | cb.child[0] | cb.child[1], 0);
    }
    // The other roots are untouched.
    for (int16_t k = 3839; k < 3995; ++k) {
        EXPECT_EQ(tetra_record(engine().part, k)->child[0], 0) << "record " << k;
    }
}

TEST_F(split_test, midpoint_is_the_average_rounded_down)
{
    // Halving edge 0-1, (0,0,0) to (0,0,1360), again and again toward vertex 0.
    const int16_t blues[] = {680, 340, 170, 85, 42, 21, 10, 5, 2};
    int16_t far = 1;
    int16_t m = 64;
    for (int16_t blue : blues) {
        ASSERT_EQ(split_edge(engine().part, m, 0, far), 0) << "vertex " << m;
        EXPECT_EQ(engine().part.vertex_table[static_cast<size_t>(m)].c[ch_red], 0);
        EXPECT_EQ(engine().part.vertex_table[static_cast<size_t>(m)].c[ch_green], 0);
        EXPECT_EQ(engine().part.vertex_table[static_cast<size_t>(m)].c[ch_blue], blue);
        far = m;
        m = static_cast<int16_t>(m + 1);
    }
}

TEST_F(split_test, descend_follows_the_heavier_endpoint_and_ties_go_to_child_0)
{
    ASSERT_EQ(split_edge(engine().part, 64, 0, 7), 0);
    const tetra& t = *tetra_record(engine().part, 4000);
    const int16_t a = static_cast<int16_t>(child_number(t.child[0]));  // keeps vertex 7
    const int16_t b = static_cast<int16_t>(child_number(t.child[1]));  // keeps vertex 0
    const struct {
        color p;
        int16_t child;
    } cases[] = {
        {col(680, 680, 680), b},    // weights 257 at vertex 0, 255 at vertex 7
        {col(681, 681, 681), a},    // 256 and 256: a tie
        {col(700, 700, 700), a},
        {col(0, 0, 0), b},
        {col(1360, 1360, 1360), a},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(descend(engine().part, 4000, c.p), c.child) << "(" << c.p.c[0] << ", ...)";
    }
    EXPECT_EQ(descend(engine().part, a, col(700, 700, 700)), 0);  // a leaf
    EXPECT_EQ(descend(engine().part, 3990, col(2000, 0, 0)), 0);  // an untouched root
}

TEST_F(split_test, locate_leaf_walks_down_to_a_leaf_that_holds_the_colour)
{
    ASSERT_EQ(split_edge(engine().part, 64, 0, 7), 0);
    ASSERT_EQ(split_edge(engine().part, 65, 64, 7), 0);
    const color p = col(1000, 1000, 1000);  // between vertex 65 (1020) and vertex 64
    const int16_t k = locate_leaf(engine().part, p);
    const tetra& t = *tetra_record(engine().part, k);
    EXPECT_EQ(t.child[0] | t.child[1], 0);
    EXPECT_LT(k, 3826);  // made by the second split
    bool has65 = false;
    for (uint8_t v : t.vertex) {
        has65 = has65 || v == 65;
    }
    EXPECT_TRUE(has65);
    for (int16_t w : tetra_weights(engine().part, t, p)) {
        EXPECT_GE(w, 0);
    }
    // A colour in an untouched sub-cube stays at its root.
    EXPECT_EQ(locate_leaf(engine().part, col(1360, 1360, 1360)), 3922);
}

TEST_F(split_test, splits_that_fail)
{
    const struct {
        const char* name;
        int16_t m, e0, e1;
    } cases[] = {
        {"not an edge of any leaf", 64, 0, 63},
        {"vertex number beyond the palette", 256, 0, 7},
        {"negative vertex number", 64, -1, 7},
        {"new vertex is an endpoint", 7, 0, 7},
        {"edge of one vertex", 64, 7, 7},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(split_edge(engine().part, c.m, c.e0, c.e1), -1) << c.name;
        EXPECT_EQ(engine().part.tetra_free, 3838) << c.name;
    }
}

TEST_F(split_test, an_edge_already_split_has_no_leaf_left)
{
    ASSERT_EQ(split_edge(engine().part, 64, 0, 7), 0);
    EXPECT_EQ(split_edge(engine().part, 65, 0, 7), -1);
    EXPECT_EQ(engine().part.tetra_free, 3826);
}

// Leaves made directly with new_tetra that all share the edge 200-201.
void make_leaves_on_one_edge(int count)
{
    engine().part.vertex_table[200] = col(100, 100, 100);
    engine().part.vertex_table[201] = col(200, 100, 100);
    engine().part.vertex_table[202] = col(100, 200, 100);
    engine().part.vertex_table[203] = col(100, 100, 200);
    for (int i = 0; i < count; ++i) {
        ASSERT_GT(new_tetra(engine().part, 200, 201, 202, 203), 0);
    }
}

TEST_F(split_test, one_edge_may_hold_256_leaves_but_not_257)
{
    make_leaves_on_one_edge(256);
    const int16_t before = engine().part.tetra_free;
    EXPECT_EQ(split_edge(engine().part, 210, 200, 201), 0);
    EXPECT_EQ(engine().part.tetra_free, before - 512);

    ASSERT_EQ(build_partition(engine().part), 0);
    make_leaves_on_one_edge(257);
    const int16_t before_257 = engine().part.tetra_free;
    EXPECT_EQ(split_edge(engine().part, 210, 200, 201), -1);
    EXPECT_EQ(engine().part.tetra_free, before_257);  // nothing split
}

TEST_F(split_test, a_used_up_pool_fails_the_split_and_keeps_what_was_made)
{
    // Leave exactly one free record: the first leaf gets its child A and no B.
    while (engine().part.tetra_free > 1) {
        ASSERT_GT(new_tetra(engine().part, 200, 201, 202, 203), 0);
    }
    EXPECT_EQ(split_edge(engine().part, 64, 0, 7), -1);
    EXPECT_EQ(engine().part.tetra_free, 0);
    EXPECT_EQ(new_tetra(engine().part, 0, 1, 2, 3), -1);
    const tetra& t = *tetra_record(engine().part, 3995);
    EXPECT_EQ(child_number(t.child[0]), 1);
    EXPECT_EQ(t.child[1], 0);
    // The walk still ends for a colour of that half-split record (G >= R >= B).
    const int16_t k = locate_leaf(engine().part, col(300, 600, 100));
    EXPECT_TRUE(k == 3995 || k == 1) << k;
}

TEST_F(split_test, build_partition_starts_over_after_a_grown_partition)
{
    ASSERT_EQ(split_edge(engine().part, 64, 0, 7), 0);
    ASSERT_EQ(build_partition(engine().part), 0);
    EXPECT_EQ(engine().part.tetra_free, 3838);
    EXPECT_EQ(tetra_record(engine().part, 4000)->child[0], 0);
    EXPECT_EQ(engine().part.vertex_table[64].c[ch_red], 0);
}

}  // namespace
}  // namespace tetrapal

namespace tetrapal {
namespace {

// Grows the partition by always bisecting the longest edge (squared length, first
// pair in slot order on ties) of the oldest leaf, until `colors` colours exist.
void grow_by_longest_edges(int16_t colors)
{
    for (int16_t c = 64; c < colors; ++c) {
        int16_t k = tetra_count;
        while (has_children(*tetra_record(engine().part, k))) {
            --k;
        }
        const tetra& t = *tetra_record(engine().part, k);
        int32_t best = -1;
        uint8_t e0 = 0;
        uint8_t e1 = 0;
        for (int i = 0; i < 4; ++i) {
            for (int j = i + 1; j < 4; ++j) {
                int32_t len = 0;
                for (int ch = 0; ch < 3; ++ch) {
                    const int32_t d = engine().part.vertex_table[t.vertex[i]].c[ch] - engine().part.vertex_table[t.vertex[j]].c[ch];
                    len += d * d;
                }
                if (len > best) {
                    best = len;
                    e0 = t.vertex[i];
                    e1 = t.vertex[j];
                }
            }
        }
        ASSERT_EQ(split_edge(engine().part, c, e0, e1), 0) << "colour " << c;
    }
}

TEST_F(split_test, a_grown_partition_keeps_its_invariants)
{
    grow_by_longest_edges(256);
    for (int16_t k = static_cast<int16_t>(engine().part.tetra_free + 1); k <= tetra_count; ++k) {
        const tetra& t = *tetra_record(engine().part, k);
        SCOPED_TRACE(testing::Message() << "record " << k);
        for (int i = 0; i < 4; ++i) {
            for (int j = i + 1; j < 4; ++j) {
                EXPECT_NE(t.vertex[i], t.vertex[j]);
            }
        }
        for (int16_t s : t.scale) {
            EXPECT_NE(s, 0);
        }
        if (!has_children(t)) {
            continue;
        }
        const int16_t a = static_cast<int16_t>(t.child[0] & child_number_mask);
        const int16_t b = static_cast<int16_t>(t.child[1] & child_number_mask);
        EXPECT_LT(a, k);
        EXPECT_EQ(b, a - 1);
        // Both children have the new midpoint as base; A lacks the endpoint in
        // the slot child[0] names, B the one child[1] names.
        const tetra& ta = *tetra_record(engine().part, a);
        const tetra& tb = *tetra_record(engine().part, b);
        EXPECT_EQ(ta.vertex[0], tb.vertex[0]);
        EXPECT_GE(ta.vertex[0], 64);
        const uint8_t dropped_a = t.vertex[t.child[0] >> child_slot_shift];
        const uint8_t dropped_b = t.vertex[t.child[1] >> child_slot_shift];
        EXPECT_NE(dropped_a, dropped_b);
        for (int j = 0; j < 4; ++j) {
            EXPECT_NE(ta.vertex[j], dropped_a);
            EXPECT_NE(tb.vertex[j], dropped_b);
        }
    }
}

// Every colour of a grid through the cube ends in a leaf in which it lies: no
// weight more negative than the rounding of the integer normals allows.
TEST_F(split_test, a_grown_partition_still_holds_every_colour_in_a_leaf)
{
    grow_by_longest_edges(256);
    int16_t lowest = 0;
    for (int16_t r = 0; r <= 4080; r = static_cast<int16_t>(r + 120)) {
        for (int16_t g = 0; g <= 4080; g = static_cast<int16_t>(g + 120)) {
            for (int16_t b = 0; b <= 4080; b = static_cast<int16_t>(b + 120)) {
                const color p = col(r, g, b);
                const tetra& t = *tetra_record(engine().part, locate_leaf(engine().part, p));
                ASSERT_FALSE(has_children(t));
                for (int16_t w : tetra_weights(engine().part, t, p)) {
                    lowest = w < lowest ? w : lowest;
                }
            }
        }
    }
    EXPECT_GE(lowest, -2);
}

}  // namespace
}  // namespace tetrapal
