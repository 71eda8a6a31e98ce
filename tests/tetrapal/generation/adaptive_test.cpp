// Adaptive palette generation: edge errors, the threshold, tie rules, the
// engine().min_pixels fall back, dropped leaves, and the colours staying hung on the
// leaves that hold them across splits.
#include <gtest/gtest.h>

#include <vector>

#include "generation_fixture.h"
#include "tests/tetrapal/support/engine_fixture.h"
#include "tetrapal/palette/adaptive.h"
#include "tetrapal/palette/census.h"
#include "tetrapal/palette/partition.h"
#include "tetrapal/formats/tga_reader.h"

using namespace tetrapal;
using namespace gentest;

namespace {

class Adaptive : public ::testing::Test {
protected:
    void SetUp() override
    {
        start_run();
        create_generation_tables();
    }
    void TearDown() override
    {
        engine().leaf_stats.reset();
        census_release(engine().census);
    }

    // Counts `pixels` pixels of the 8-bit colour (r, g, b).
    static void add_pixels(int r, int g, int b, int pixels)
    {
        for (int i = 0; i < pixels; ++i) {
            uint8_t p[3] = {static_cast<uint8_t>(r), static_cast<uint8_t>(g),
                            static_cast<uint8_t>(b)};
            census_add(engine().census, p);
        }
    }

    // A spread of colours over the whole cube, `pixels` pixels each.
    static void add_rich_census(int pixels)
    {
        for (int r = 0; r < 256; r += 15) {
            for (int g = 0; g < 256; g += 15) {
                for (int b = 0; b < 256; b += 15) {
                    add_pixels(r, g, b, pixels);
                }
            }
        }
    }

    // Puts vertices 64..67 at the given colours (sixteenths) and makes a record
    // of them in that order.
    static int16_t make_record(const color (&v)[4])
    {
        for (int i = 0; i < 4; ++i) {
            engine().part.vertex_table[static_cast<size_t>(64 + i)] = v[i];
        }
        return new_tetra(engine().part, 64, 65, 66, 67);
    }

    static color entry_colour(uint16_t i)
    {
        const census_entry& e = engine().census.color_census[i];
        return levels(e.rgb[0], e.rgb[1], e.rgb[2]);
    }
};

TEST_F(Adaptive, EdgeErrorsOfTheLattice)
{
    struct Case {
        int16_t distribution;
        color a;
        color b;
        uint16_t error;
    } const cases[] = {
        // The sub-cube diagonal from black: dist 8160, lum 42, f 468.
        {100, {{0, 0, 0}}, {{1360, 1360, 1360}}, 932},
        // Black to (0, 85, 0): dist 4080, lum 21, f 489.
        {100, {{0, 0, 0}}, {{0, 1360, 0}}, 487},
        // The diagonal into white: lum 212, f 298.
        {100, {{2720, 2720, 2720}}, {{4080, 4080, 4080}}, 593},
        // The cfg().distribution scales f: 468 x 400 / 100 and 468 x 50 / 100.
        {400, {{0, 0, 0}}, {{1360, 1360, 1360}}, 3729},
        {50, {{0, 0, 0}}, {{1360, 1360, 1360}}, 466},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "edge to " << c.b.c[0] << "," << c.b.c[1] << ","
                                          << c.b.c[2] << " distribution " << c.distribution);
        cfg().distribution = c.distribution;
        const int a = find_vertex(c.a, 64);
        const int b = find_vertex(c.b, 64);
        ASSERT_GE(a, 0);
        ASSERT_GE(b, 0);
        EXPECT_EQ(adaptive_edge_error(engine(), static_cast<uint8_t>(a), static_cast<uint8_t>(b)), c.error);
        EXPECT_EQ(adaptive_edge_error(engine(), static_cast<uint8_t>(b), static_cast<uint8_t>(a)), c.error);
    }
}

TEST_F(Adaptive, RecordErrorIsItsWorstEdge)
{
    // Record 4000: vertices 0, 7, 1, 3; the diagonal 0-7 is the worst edge.
    const edge_result r = edge_error(engine(), 4000);
    EXPECT_EQ(r.error, 932);
    EXPECT_EQ(r.e0, 0);
    EXPECT_EQ(r.e1, 7);
}

TEST_F(Adaptive, ErrorsBelowTheThresholdCountAsZero)
{
    // Corners (0,0,0), (s,s,0), (s,0,s), (0,s,s) of a small cube: the worst edge
    // is the first, weighted length 5s, midpoint lum 5, f 505. The threshold at
    // the defaults is 6 x 20 = 120.
    struct Case {
        int16_t s;
        int16_t min_error;
        uint16_t error;
    } const cases[] = {
        {195, 20, 120},  // 975 x 505 >> 12 = 120: just accepted
        {194, 20, 0},    // 970 x 505 >> 12 = 119
        {195, 21, 0},    // threshold 126
        {200, 20, 123},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "side " << c.s << " min_error " << c.min_error);
        cfg().min_error = c.min_error;
        const int16_t s = c.s;
        const int16_t k = make_record({{{0, 0, 0}}, {{s, s, 0}}, {{s, 0, s}}, {{0, s, s}}});
        ASSERT_GT(k, 0);
        const edge_result r = edge_error(engine(), k);
        EXPECT_EQ(r.error, c.error);
        EXPECT_EQ(r.e0, 64) << "the edge is given in either case";
        EXPECT_EQ(r.e1, 65);
    }
}

TEST_F(Adaptive, TheFirstOfEqualEdgesWins)
{
    // Weights 1, 1, 1 and a corner tetrahedron whose two longest edges are
    // mirror images under swapping red and green: dist 1200, lum 12, e 145.
    cfg().red_weight = cfg().green_weight = cfg().blue_weight = 1;
    const color black{{0, 0, 0}}, red{{400, 0, 0}}, green{{0, 400, 0}}, blue{{0, 0, 800}};
    struct Case {
        color v[4];
        int e0;
        int e1;
    } const cases[] = {
        {{black, red, green, blue}, 65, 67},  // pair (1,3) before (2,3)
        {{black, green, red, blue}, 65, 67},
        {{blue, red, green, black}, 64, 65},  // pair (0,1) before (0,2)
    };
    for (const Case& c : cases) {
        const int16_t k = make_record(c.v);
        ASSERT_GT(k, 0);
        const edge_result r = edge_error(engine(), k);
        EXPECT_EQ(r.error, 145);
        EXPECT_EQ(r.e0, c.e0);
        EXPECT_EQ(r.e1, c.e1);
    }
}

TEST_F(Adaptive, ARecordWithChildrenHasNoError)
{
    ASSERT_EQ(split_edge(engine().part, 64, 0, 7), 0);
    EXPECT_EQ(edge_error(engine(), 4000).error, 0);
    EXPECT_GT(edge_error(engine(), engine().part.tetra_free + 1).error, 0) << "a new leaf";
}

TEST_F(Adaptive, TheOlderOfEqualLeavesIsSplitFirst)
{
    // Sub-cubes 2 (iB = 2) and 9 (iR = 1) have diagonals of equal error: the
    // midpoint levels (42, 42, 212) and (127, 42, 42) both give lum 70. Sub-cube
    // 2's records are the older ones, whichever colour the census meets first.
    const color centre2{{680, 680, 3400}};
    for (const bool sub_cube_2_first : {true, false}) {
        SCOPED_TRACE(sub_cube_2_first);
        start_run();
        create_generation_tables();
        if (sub_cube_2_first) {
            add_pixels(20, 20, 190, 300);
            add_pixels(100, 20, 20, 300);
        } else {
            add_pixels(100, 20, 20, 300);
            add_pixels(20, 20, 190, 300);
        }
        assign_colors(engine());
        const int16_t leaf2 = locate_leaf(engine().part, levels(16, 20, 184));  // (20, 20, 190) masked
        const int16_t leaf9 = locate_leaf(engine().part, levels(96, 20, 16));  // (100, 20, 20) masked
        ASSERT_GT(leaf2, leaf9);
        ASSERT_EQ(engine().leaf_stats[static_cast<size_t>(leaf2)].error,
                  engine().leaf_stats[static_cast<size_t>(leaf9)].error);
        ASSERT_GT(engine().leaf_stats[static_cast<size_t>(leaf2)].error, 0);

        EXPECT_EQ(refine_palette(engine(), 65), 65);
        EXPECT_EQ(find_vertex(centre2), 64);
    }
}

// Checks that every listed census entry hangs on the leaf that holds its colour,
// exactly once, and that each record's count is the sum of its entries'.
// Returns the number of entries listed.
int check_hung_colours()
{
    std::vector<int> seen(census_size + 1, 0);
    int listed = 0;
    for (int16_t k = tetra_count; k > engine().part.tetra_free; --k) {
        const leaf_stat& s = engine().leaf_stats[static_cast<size_t>(k)];
        if (has_children(*tetra_record(engine().part, k))) {
            EXPECT_EQ(s.head, 0) << "record " << k;
            EXPECT_EQ(s.count, 0u) << "record " << k;
            continue;
        }
        uint32_t sum = 0;
        for (uint16_t i = s.head; i != 0; i = engine().census.color_census[i].next) {
            const census_entry& e = engine().census.color_census[i];
            EXPECT_EQ(locate_leaf(engine().part, levels(e.rgb[0], e.rgb[1], e.rgb[2])), k) << "entry " << i;
            EXPECT_EQ(seen[i]++, 0) << "entry " << i << " listed twice";
            if (seen[i] > 1) {
                return -1;  // a cycle; stop walking
            }
            sum += entry_count(e);
            ++listed;
        }
        EXPECT_EQ(s.count, sum & count_mask) << "record " << k;
    }
    return listed;
}

TEST_F(Adaptive, ColoursStayOnTheLeavesThatHoldThem)
{
    for (const int16_t n : {int16_t{64}, int16_t{65}, int16_t{150}, int16_t{256}}) {
        SCOPED_TRACE(n);
        start_run();
        create_generation_tables();
        add_rich_census(3);
        assign_colors(engine());
        EXPECT_EQ(refine_palette(engine(), n), n);
        EXPECT_EQ(check_hung_colours(), 8000 - engine().census.census_free);
    }
}

TEST_F(Adaptive, ALeafWhoseErrorFallsToZeroDropsItsColours)
{
    // The errors cached while the colours were hung use the threshold 120; with
    // a threshold of 6 x 100 = 600 the leaves whose worst edge lies between the
    // two are dropped when chosen, while the darker ones are still split.
    add_rich_census(3);
    assign_colors(engine());
    cfg().min_error = 100;
    const int16_t c = refine_palette(engine(), 256);
    EXPECT_GT(c, 64);
    EXPECT_LT(c, 256);
    const int listed = check_hung_colours();
    EXPECT_GT(listed, 0);
    EXPECT_LT(listed, 8000 - engine().census.census_free);
}

TEST_F(Adaptive, FewPixelsLowerTheThresholdToOne)
{
    // Seven colours of 10 pixels each, far below engine().min_pixels 200.
    for (int i = 0; i < 7; ++i) {
        add_pixels(30 * i + 10, 200 - 25 * i, 40 + 30 * i, 10);
    }
    assign_colors(engine());
    const int16_t c = refine_palette(engine(), 256);
    EXPECT_GT(c, 64);
    EXPECT_EQ(engine().min_pixels, 1);
    EXPECT_EQ(check_hung_colours(), 7);
}

TEST_F(Adaptive, ASingleColourStopsBelowTheTarget)
{
    add_pixels(100, 150, 200, 1000);
    assign_colors(engine());
    const int16_t c = refine_palette(engine(), 256);
    EXPECT_GT(c, 64);
    EXPECT_LT(c, 256);
    // Only its leaf holds pixels, and that leaf's error is below the threshold.
    const int16_t leaf = locate_leaf(engine().part, levels(96, 148, 200));  // masked 3, 2, 3
    EXPECT_EQ(engine().leaf_stats[static_cast<size_t>(leaf)].count, 1000u);
    EXPECT_EQ(edge_error(engine(), leaf).error, 0);
    for (int16_t k = tetra_count; k > engine().part.tetra_free; --k) {
        if (k != leaf) {
            EXPECT_EQ(engine().leaf_stats[static_cast<size_t>(k)].count, 0u) << "record " << k;
        }
    }
}

// The adaptive generation over a Targa image: the whole generation with its messages,
// the tables released and the reader back at the top row.
class AdaptivePalette : public Adaptive {
protected:
    file_ptr source;

    void SetUp() override
    {
        start_run();
        engine().leaf_stats.reset();
        census_release(engine().census);
    }

    void open(int width, int height, const pixel_fn& pixel, long keep_bytes = 0)
    {
        source = make_tga(width, height, pixel, true, keep_bytes);
        ASSERT_TRUE(source);
        ASSERT_EQ(open_reader(source.get()), 0);
    }
};

rgb gradient(int x, int y)
{
    return rgb{static_cast<uint8_t>(x * 4), static_cast<uint8_t>(y * 4),
               static_cast<uint8_t>((x + y) * 2)};
}

TEST_F(AdaptivePalette, GeneratesAndRewinds)
{
    open(64, 64, gradient);
    ::testing::internal::CaptureStdout();
    const int16_t c = adaptive_from_reader(256);
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(c, 256);
    const size_t generating = out.find("Generating Palette.\n");
    const size_t converting = out.find("Converting Image.\n");
    ASSERT_NE(generating, std::string::npos) << out;
    ASSERT_NE(converting, std::string::npos) << out;
    EXPECT_LT(generating, converting);
    EXPECT_FALSE(engine().leaf_stats);
    EXPECT_FALSE(engine().census.color_census);
    EXPECT_FALSE(engine().census.census_hash);
    // 64 x 64 pixels, quantised 3, 2, 3 bits: red 32 levels, green 64, blue 64.
    EXPECT_LT(engine().census.census_free, 8000);
    const uint8_t* row = tga_next_row(reader());
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row[0], 0);  // blue of the top-left pixel
    EXPECT_EQ(row[3 * 5 + 2], 20) << "red of pixel 5 of the top row";
}

TEST_F(AdaptivePalette, FailsOnShortPixelData)
{
    open(1024, 30, [](int x, int y) { return rgb{static_cast<uint8_t>(x), static_cast<uint8_t>(y), 0}; },
         25L * 1024 * 3);
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(adaptive_from_reader(256), 0);
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(out.find("Generating Palette."), std::string::npos);
    EXPECT_FALSE(engine().leaf_stats);
}

}  // namespace
