// Colour selection: the vertex of the largest weight in the leaf, the tie rule,
// the 5-6-5 cache and its bypass, and palette index 255 never being remembered.
#include <gtest/gtest.h>

#include "tetrapal/palette/partition.h"
#include "tests/tetrapal/support/engine_fixture.h"
#include "tetrapal/palette/selection.h"
#include "tetrapal/tetrapal.h"

namespace tetrapal {
namespace {

color col(int16_t r, int16_t g, int16_t b)
{
    return color{{r, g, b}};
}

class selection_test : public ::testing::Test {
protected:
    void SetUp() override
    {
        reset_engine();
        ASSERT_EQ(build_partition(engine().part), 0);
        ASSERT_EQ(alloc_select_cache(select_cache), 0);
    }
    void TearDown() override { reset_engine(); }

    // Selection as the conversion pass asks for it: through the cache when
    // fast_select is on.
    uint8_t select(const color& p)
    {
        return select_color(engine().part, p, cfg().fast_select ? select_cache.get() : nullptr);
    }

    std::unique_ptr<uint8_t[]> select_cache;
};

// The diagonals of all 27 sub-cubes split, as the fixed palette starts.
void split_all_diagonals()
{
    for (int q = 0; q < cube_count; ++q) {
        const tetra& t = *tetra_record(engine().part, engine().part.root_tetra[q][0]);
        ASSERT_EQ(split_edge(engine().part, static_cast<int16_t>(64 + q), t.vertex[0], t.vertex[1]), 0);
    }
}

TEST_F(selection_test, search_with_the_lattice_palette)
{
    const struct {
        color p;
        uint8_t index;
    } cases[] = {
        {col(0, 0, 0), 0},
        {col(4080, 4080, 4080), 63},
        {col(1360, 1360, 1360), 7},  // vertex[0] of record 3922
        {col(680, 680, 680), 0},     // weights 257, 255, 0, 0 in record 4000
        {col(681, 681, 681), 7},     // 256, 256: slot 1 wins the tie
        {col(0, 0, 4080), 12},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(search_color(engine().part, c.p), c.index)
            << "(" << c.p.c[0] << ", " << c.p.c[1] << ", " << c.p.c[2] << ")";
    }
    EXPECT_EQ(locate_leaf(engine().part, col(1360, 1360, 1360)), 3922);
}

TEST_F(selection_test, black_and_white_keep_their_indices_in_a_grown_palette)
{
    split_all_diagonals();
    ASSERT_EQ(split_edge(engine().part, 91, 0, 64), 0);
    ASSERT_EQ(split_edge(engine().part, 92, 63, 90), 0);
    EXPECT_EQ(search_color(engine().part, col(0, 0, 0)), 0);
    EXPECT_EQ(search_color(engine().part, col(4080, 4080, 4080)), 63);
    EXPECT_EQ(search_color(engine().part, col(680, 680, 680)), 64);
    EXPECT_EQ(search_color(engine().part, col(3400, 3400, 3400)), 90);
}

TEST_F(selection_test, every_palette_colour_selects_itself)
{
    split_all_diagonals();
    ASSERT_EQ(split_edge(engine().part, 91, 0, 64), 0);
    ASSERT_EQ(split_edge(engine().part, 92, 7, 64), 0);
    ASSERT_EQ(split_edge(engine().part, 93, 63, 90), 0);
    for (int i = 0; i < 94; ++i) {
        EXPECT_EQ(search_color(engine().part, engine().part.vertex_table[static_cast<size_t>(i)]), i) << "colour " << i;
    }
}

TEST_F(selection_test, cache_key_takes_5_6_5_bits)
{
    const struct {
        color p;
        uint16_t key;
    } cases[] = {
        {col(0, 0, 0), 0},
        {col(112, 48, 112), 0},  // below one step in every channel
        {col(128, 0, 0), 1},
        {col(0, 64, 0), 1 << 5},
        {col(0, 0, 128), 1 << 11},
        {col(4080, 0, 0), 31},
        {col(0, 4080, 0), 63 << 5},
        {col(0, 0, 4080), 31 << 11},
        {col(4080, 4080, 4080), 65535},
        // Levels outside the cube keep to the cache: each part is taken from
        // the level's 16-bit form (-1 is 65535, -32768 is 32768).
        {col(-1, -1, -1), 65535},
        {col(32767, -32768, 4096), 31},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(select_key(c.p), c.key)
            << "(" << c.p.c[0] << ", " << c.p.c[1] << ", " << c.p.c[2] << ")";
    }
}

TEST_F(selection_test, alloc_fills_the_cache_with_255)
{
    select_cache[123] = 4;
    ASSERT_EQ(alloc_select_cache(select_cache), 0);
    for (uint32_t i = 0; i < select_cache_size; ++i) {
        ASSERT_EQ(select_cache[i], 255) << "byte " << i;
    }
}

// (680, 680, 680) and (700, 700, 700) share a key but lie on either side of the
// plane between vertices 0 and 7.
TEST_F(selection_test, cache_answers_a_key_with_its_first_colour)
{
    ASSERT_EQ(select_key(col(680, 680, 680)), select_key(col(700, 700, 700)));
    ASSERT_EQ(search_color(engine().part, col(700, 700, 700)), 7);
    const uint32_t key = select_key(col(680, 680, 680));

    EXPECT_EQ(select(col(680, 680, 680)), 0);
    EXPECT_EQ(select_cache[key], 0);
    EXPECT_EQ(select(col(700, 700, 700)), 0);

    EXPECT_EQ(select(col(0, 0, 0)), 0);
    EXPECT_EQ(select(col(112, 48, 112)), 0);
    EXPECT_EQ(select_cache[0], 0);
}

TEST_F(selection_test, without_fast_select_every_colour_is_searched)
{
    cfg().fast_select = false;
    EXPECT_EQ(select(col(680, 680, 680)), 0);
    EXPECT_EQ(select(col(700, 700, 700)), 7);
    EXPECT_EQ(select_cache[select_key(col(680, 680, 680))], 255);
}

TEST_F(selection_test, index_255_is_searched_every_time)
{
    // Palette colour 255 at the centre of sub-cube 0.
    ASSERT_EQ(split_edge(engine().part, 255, 0, 7), 0);
    const color p = col(680, 680, 680);
    const uint32_t key = select_key(p);
    EXPECT_EQ(select(p), 255);
    EXPECT_EQ(select_cache[key], 255);
    EXPECT_EQ(select(p), 255);
    EXPECT_EQ(select_cache[key], 255);
    // A colour of the same key is then searched rather than given 255.
    const color q = col(767, 700, 760);
    ASSERT_EQ(select_key(q), key);
    const uint8_t v = search_color(engine().part, q);
    EXPECT_EQ(select(q), v);
    EXPECT_EQ(select_cache[key], v);
}

}  // namespace
}  // namespace tetrapal
