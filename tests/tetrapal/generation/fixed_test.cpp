// Fixed palette generation: the sub-cube centres, the geometric edge error with
// its 16-bit wrap, and the growth to 256 colours or until no leaf qualifies.
#include <gtest/gtest.h>

#include <string>

#include "generation_fixture.h"
#include "tests/tetrapal/support/engine_fixture.h"
#include "tetrapal/palette/fixed.h"
#include "tetrapal/palette/partition.h"

using namespace tetrapal;
using namespace gentest;

namespace {

// The expected record and colour numbers hold for a fresh partition, whose first 64 vertices are
// the lattice, so start_run() precedes the body of a test. Engine and settings are program-wide; a
// test may change weights or thresholds because the next SetUp puts them back.
class Fixed : public ::testing::Test {
protected:
    void SetUp() override { start_run(); }
    void TearDown() override { engine().leaf_error.reset(); }

    static void set_weights(int16_t r, int16_t g, int16_t b)
    {
        cfg().red_weight = r;
        cfg().green_weight = g;
        cfg().blue_weight = b;
    }
};

TEST_F(Fixed, DiagonalsPutAColourAtEverySubCubeCentre)
{
    EXPECT_EQ(split_cube_diagonals(engine()), 0);
    // A fresh partition leaves tetra_free at 3838. Splitting the 27 x 6 = 162 roots takes two
    // child records for each, 324 in all, and 3838 - 324 = 3514.
    EXPECT_EQ(engine().part.tetra_free, 3514);
    EXPECT_EQ(find_vertex(color{{680, 680, 680}}), 64);
    EXPECT_EQ(find_vertex(color{{3400, 3400, 3400}}), 90);
    for (int q = 0; q < 27; ++q) {
        // The base-3 digits of q are the red, green and blue position of the sub-cube, and 680 is
        // half its side. For q = 14 the digits are 1, 1, 2 and the centre is (2040, 2040, 3400).
        const color centre{{static_cast<int16_t>(680 * (2 * (q / 9) + 1)),
                            static_cast<int16_t>(680 * (2 * (q / 3 % 3) + 1)),
                            static_cast<int16_t>(680 * (2 * (q % 3) + 1))}};
        EXPECT_EQ(find_vertex(centre, 91), 64 + q) << "sub-cube " << q;
        // Each diagonal split exactly the six roots of its sub-cube.
        for (int t = 0; t < 6; ++t) {
            EXPECT_TRUE(has_children(*tetra_record(engine().part, engine().part.root_tetra[q][t]))) << q << "/" << t;
        }
    }
}

TEST_F(Fixed, EdgeErrorsWeighTheBlueBrightness)
{
    // dist is the weighted sum of the channel differences: (2 + 3 + 1) x 1360 = 8160. The level
    // sum adds the midpoint's channels, each shifted down by 4: 680 >> 4 = 42, three times 126.
    // lum is that sum times the blue weight over the sum of the weights, 126 x 1 / 6 = 21, and f
    // is 510 - lum. Divisions drop the fraction.
    struct Case {
        int16_t weights[3];
        color a;
        color b;
        uint16_t error;
    } const cases[] = {
        // dist 8160, level sum 126, lum 21, f 489: 8160 x 489 >> 8
        {{2, 3, 1}, {{0, 0, 0}}, {{1360, 1360, 1360}}, 15586},
        // dist 4080, level sum 42, lum 7, f 503
        {{2, 3, 1}, {{0, 0, 0}}, {{0, 1360, 0}}, 8016},
        // level sum 636, lum 106, f 404
        {{2, 3, 1}, {{2720, 2720, 2720}}, {{4080, 4080, 4080}}, 12877},
        // weights 1, 1, 8: dist 13600, lum 126 x 8 / 10 = 100, f 410
        {{1, 1, 8}, {{0, 0, 0}}, {{1360, 1360, 1360}}, 21781},
        // dist 10880, level sum 722, lum 577, f -67: -728960 >> 8 = -2848,
        // kept to 16 bits and read unsigned
        {{1, 1, 8}, {{4080, 4080, 2720}}, {{4080, 4080, 4080}}, 62688},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "edge to " << c.b.c[0] << "," << c.b.c[1] << ","
                                          << c.b.c[2] << " weights " << c.weights[0]
                                          << c.weights[1] << c.weights[2]);
        set_weights(c.weights[0], c.weights[1], c.weights[2]);
        const int a = find_vertex(c.a, 64);
        const int b = find_vertex(c.b, 64);
        // A colour missing from the lattice gives -1, which the cast below would turn into vertex
        // 255, so the test stops here.
        ASSERT_GE(a, 0);
        ASSERT_GE(b, 0);
        EXPECT_EQ(fixed_edge_error(engine(), static_cast<uint8_t>(a), static_cast<uint8_t>(b)), c.error);
    }
}

TEST_F(Fixed, RecordErrorTakesTheWorstEdgeAboveTheThreshold)
{
    const edge_result root = fixed_error(engine(), 4000);
    EXPECT_EQ(root.error, 15586);
    EXPECT_EQ(root.e0, 0);
    EXPECT_EQ(root.e1, 7);

    // Corners (0,0,0), (s,s,0), (s,0,s), (0,s,s): pairs (0,1) and (2,3) both
    // have length 5s and lum 0, f 510; the first wins. Threshold 6 x 20 = 120.
    struct Case {
        // 13 is the smallest s that passes: 129 reaches the threshold of 120, while the 119 of s =
        // 12 falls short and comes back as 0.
        int16_t s;
        uint16_t error;
    } const cases[] = {
        {13, 129},  // 65 x 510 >> 8
        {12, 0},    // 60 x 510 >> 8 = 119
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.s);
        const int16_t s = c.s;
        const color v[4] = {{{0, 0, 0}}, {{s, s, 0}}, {{s, 0, s}}, {{0, s, s}}};
        for (int i = 0; i < 4; ++i) {
            engine().part.vertex_table[static_cast<size_t>(64 + i)] = v[i];
        }
        const int16_t k = new_tetra(engine().part, 64, 65, 66, 67);
        ASSERT_GT(k, 0);
        const edge_result r = fixed_error(engine(), k);
        EXPECT_EQ(r.error, c.error);
        // The edge is reported even when its error is below the threshold, so a caller has to
        // decide by error, not by e0 and e1.
        EXPECT_EQ(r.e0, 64);
        EXPECT_EQ(r.e1, 65);
    }

    // Colour 68 is the first number not used above. Record 4000 holds the edge from 0 to 7, so
    // this split gives it children, and its error then reads 0 although the same edge gave 15586
    // before.
    ASSERT_EQ(split_edge(engine().part, 68, 0, 7), 0);
    EXPECT_EQ(fixed_error(engine(), 4000).error, 0) << "a record with children";
}

TEST_F(Fixed, GrowsTo256Colours)
{
    ::testing::internal::CaptureStdout();
    const int16_t c = generate_fixed(engine());
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(c, 256);
    EXPECT_EQ(out, "Generating Palette.\nConverting Image.\n");
    EXPECT_FALSE(engine().leaf_error);
    // find_vertex searches from entry 0, so a colour equal to a lattice point or an earlier new
    // colour would be found at a smaller number than its own.
    for (int i = 64; i < 256; ++i) {
        EXPECT_EQ(find_vertex(engine().part.vertex_table[static_cast<size_t>(i)]), i) << "colour " << i << " repeated";
    }
}

TEST_F(Fixed, TheAdaptiveSettingsPlayNoPart)
{
    const auto generate = [] {
        ::testing::internal::CaptureStdout();
        const int16_t c = generate_fixed(engine());
        ::testing::internal::GetCapturedStdout();
        return c;
    };
    ASSERT_EQ(generate(), 256);
    const auto reference = engine().part.vertex_table;
    const int16_t reference_used = engine().part.tetra_free;

    struct Case {
        const char* name;
        void (*set)();
        bool same;
    } const cases[] = {
        {"distribution 400", [] { cfg().distribution = 400; }, true},
        {"min_pixels 1", [] { engine().min_pixels = 1; }, true},
        {"shifts 0, 0, 0", [] { cfg().red_shift = cfg().green_shift = cfg().blue_shift = 0; }, true},
        {"max_colors 100", [] { cfg().max_colors = 100; }, true},
        {"weights 4, 4, 2", [] { cfg().red_weight = cfg().green_weight = 4; cfg().blue_weight = 2; }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // start_run() restores the default settings, so it has to come before c.set(); the other
        // way round it would undo the change under test.
        start_run();
        c.set();
        generate();
        bool same = engine().part.tetra_free == reference_used;
        for (size_t i = 0; i < reference.size(); ++i) {
            for (int ch = 0; ch < 3; ++ch) {
                same = same && engine().part.vertex_table[i].c[ch] == reference[i].c[ch];
            }
        }
        EXPECT_EQ(same, c.same);
    }
}

TEST_F(Fixed, StopsWhenEveryLeafIsBelowTheThreshold)
{
    // A threshold of 6 x 2000 = 12000 leaves only long dark edges worth splitting.
    cfg().min_error = 2000;
    ::testing::internal::CaptureStdout();
    const int16_t c = generate_fixed(engine());
    ::testing::internal::GetCapturedStdout();
    EXPECT_GT(c, 91);
    EXPECT_LT(c, 256);
    // Records are handed out from tetra_count downwards, so those in use are the numbers above
    // tetra_free. Records with children are passed over because their error is 0 in any case.
    for (int16_t k = tetra_count; k > engine().part.tetra_free; --k) {
        if (!has_children(*tetra_record(engine().part, k))) {
            EXPECT_EQ(fixed_error(engine(), k).error, 0) << "leaf " << k;
        }
    }
}

TEST_F(Fixed, AHeavyBlueWeightSplitsTheBrightestEdgesFirst)
{
    // With weights 1, 1, 8 an edge whose midpoint levels sum to 639 or more has
    // lum above 510, f below 0 and an error that reads as a very large unsigned
    // value.
    set_weights(1, 1, 8);
    ::testing::internal::CaptureStdout();
    const int16_t c = generate_fixed(engine());
    ::testing::internal::GetCapturedStdout();
    ASSERT_GT(c, 91);
    const color& first = engine().part.vertex_table[91];
    const int level_sum = (first.c[0] >> 4) + (first.c[1] >> 4) + (first.c[2] >> 4);
    // The new colour is the midpoint of the split edge, so its levels give the lum that the error
    // used. A sum of 638 gives 510 and fails, 639 gives 511 and passes.
    EXPECT_GT(level_sum * 8 / 10, 510) << first.c[0] << "," << first.c[1] << "," << first.c[2];
}

}  // namespace
