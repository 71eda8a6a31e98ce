// Colour census: masking, keys and chains, entry numbering, 24-bit counts, the
// full table, and the pass over the image through the Targa reader.
#include <gtest/gtest.h>

#include <set>
#include <tuple>
#include <vector>

#include "generation_fixture.h"
#include "tests/tetrapal/support/engine_fixture.h"
#include "tetrapal/palette/census.h"
#include "tetrapal/formats/tga_reader.h"
#include "tetrapal/palette/tone_tables.h"

using namespace tetrapal;
using namespace gentest;

namespace {

class Census : public ::testing::Test {
protected:
    void SetUp() override
    {
        start_run();
        create_generation_tables();
    }
    void TearDown() override { census_release(engine().census); }

    static int16_t add(uint8_t r, uint8_t g, uint8_t b)
    {
        uint8_t p[3] = {r, g, b};
        return census_add(engine().census, p);
    }

    static void set_shifts(int16_t r, int16_t g, int16_t b)
    {
        cfg().red_shift = r;
        cfg().green_shift = g;
        cfg().blue_shift = b;
        set_masks();
    }

    // Number of the entry holding the masked colour, 0 when none does.
    static uint16_t entry_of(uint8_t r, uint8_t g, uint8_t b)
    {
        for (int16_t i = census_size; i > engine().census.census_free; --i) {
            const census_entry& e = engine().census.color_census[static_cast<size_t>(i)];
            if (e.rgb[0] == r && e.rgb[1] == g && e.rgb[2] == b) {
                return static_cast<uint16_t>(i);
            }
        }
        return 0;
    }
};

TEST_F(Census, MasksTheColourAndHeadsItsChain)
{
    struct Case {
        int16_t shifts[3];
        rgb in;
        rgb kept;
        uint16_t chain;  // key mod 2111
    } const cases[] = {
        // key ((8 << 6) | 32) << 5 | 24 = 17432
        {{3, 2, 3}, {0x47, 0x83, 0xC5}, {0x40, 0x80, 0xC0}, 544},
        {{3, 2, 3}, {0x40, 0x80, 0xC0}, {0x40, 0x80, 0xC0}, 544},
        // key 0x010203 = 66051
        {{0, 0, 0}, {1, 2, 3}, {1, 2, 3}, 610},
        // key 0xFFFFFF = 16777215
        {{0, 0, 0}, {255, 255, 255}, {255, 255, 255}, 1098},
        // four bits of each channel: key 0xFFF = 4095
        {{4, 4, 4}, {255, 255, 255}, {0xF0, 0xF0, 0xF0}, 1984},
        // the shifts differ per channel: red 1 bit, green 4, blue 0
        // key ((0x81 >> 1) << 4 | 0xF3 >> 4) << 8 | 0x07 = 265991 = 126 x 2111 + 5
        {{1, 4, 0}, {0x81, 0xF3, 0x07}, {0x80, 0xF0, 0x07}, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "colour " << int{c.in[0]} << "," << int{c.in[1]}
                                          << "," << int{c.in[2]});
        census_release(engine().census);
        create_generation_tables();
        set_shifts(c.shifts[0], c.shifts[1], c.shifts[2]);

        uint8_t p[3] = {c.in[0], c.in[1], c.in[2]};
        EXPECT_EQ(census_add(engine().census, p), 0);
        EXPECT_EQ((rgb{p[0], p[1], p[2]}), c.kept) << "the buffer is masked in place";
        EXPECT_EQ(engine().census.census_free, 7999);
        const census_entry& e = engine().census.color_census[8000];
        EXPECT_EQ((rgb{e.rgb[0], e.rgb[1], e.rgb[2]}), c.kept);
        EXPECT_EQ(entry_count(e), 1u);
        EXPECT_EQ(engine().census.census_hash[c.chain], 8000);
    }
}

TEST_F(Census, NumbersEntriesDownwardAndChainsNewestFirst)
{
    // Defaults 3, 2, 3: two colours of one quantised cell share entry 8000.
    EXPECT_EQ(add(0x47, 0x83, 0xC5), 0);
    EXPECT_EQ(add(0x40, 0x80, 0xC0), 0);
    EXPECT_EQ(engine().census.census_free, 7999);
    EXPECT_EQ(entry_count(engine().census.color_census[8000]), 2u);

    // Key 17432 + 2111 = 19543 = (9 << 11) | (34 << 5) | 23: the same chain 544.
    EXPECT_EQ(add(9 << 3, 34 << 2, 23 << 3), 0);
    EXPECT_EQ(engine().census.census_free, 7998);
    EXPECT_EQ(engine().census.census_hash[544], 7999) << "a new colour goes to the head of its chain";
    EXPECT_EQ(engine().census.color_census[7999].next, 8000);
    EXPECT_EQ(engine().census.color_census[8000].next, 0);

    // A colour of another chain takes the next number down and heads its own.
    EXPECT_EQ(add(0, 0, 0), 0);
    EXPECT_EQ(engine().census.census_free, 7997);
    EXPECT_EQ(engine().census.census_hash[0], 7998);

    // The colour behind the head of a chain is still found and counted.
    EXPECT_EQ(add(0x41, 0x81, 0xC1), 0);
    EXPECT_EQ(engine().census.census_free, 7997);
    EXPECT_EQ(entry_count(engine().census.color_census[8000]), 3u);
}

TEST_F(Census, CountsAre24BitsWide)
{
    struct Case {
        uint32_t before;
        uint32_t after;
    } const cases[] = {
        {1, 2},
        {0xFFFF, 0x10000},      // the low word carries into the high byte
        {0x12FFFF, 0x130000},
        {0xFFFFFE, 0xFFFFFF},
        {0xFFFFFF, 0},          // beyond 16 777 215 the count wraps to 0
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.before);
        census_release(engine().census);
        create_generation_tables();
        ASSERT_EQ(add(10, 20, 30), 0);
        census_entry& e = engine().census.color_census[8000];
        e.count_low = static_cast<uint16_t>(c.before & 0xFFFF);
        e.count_high = static_cast<uint8_t>(c.before >> 16);
        ASSERT_EQ(add(10, 20, 30), 0);
        EXPECT_EQ(entry_count(e), c.after);
        EXPECT_EQ(engine().census.census_free, 7999);
    }
}

TEST_F(Census, AFullTableLeavesNewColoursOutAndCountsOldOnes)
{
    set_shifts(0, 0, 0);
    for (int i = 0; i < 8000; ++i) {
        ASSERT_EQ(add(static_cast<uint8_t>(i >> 8), static_cast<uint8_t>(i & 0xFF), 7), 0);
    }
    EXPECT_EQ(engine().census.census_free, 0);
    EXPECT_EQ(add(200, 200, 200), 1) << "new colour, table full";
    EXPECT_EQ(engine().census.census_free, 0);
    EXPECT_EQ(entry_of(200, 200, 200), 0) << "the pixel is not counted";
    EXPECT_EQ(add(0, 5, 7), 0) << "a colour already in the table";
    EXPECT_EQ(entry_count(engine().census.color_census[8000 - 5]), 2u);
}

// The census pass over small Targa images.
class CensusPass : public Census {
protected:
    file_ptr source;

    void open(int width, int height, const pixel_fn& pixel, bool top_first = true,
              long keep_bytes = 0)
    {
        source = make_tga(width, height, pixel, top_first, keep_bytes);
        ASSERT_TRUE(source);
        ASSERT_EQ(open_reader(source.get()), 0);
    }
};

TEST_F(CensusPass, OneColourGivesOneEntryWithEveryPixel)
{
    open(7, 5, [](int, int) { return rgb{0x47, 0x83, 0xC5}; });
    EXPECT_EQ(census_from_reader(), 0);
    EXPECT_EQ(engine().census.census_free, 7999);
    EXPECT_EQ(entry_count(engine().census.color_census[8000]), 35u);
    EXPECT_EQ((rgb{engine().census.color_census[8000].rgb[0], engine().census.color_census[8000].rgb[1], engine().census.color_census[8000].rgb[2]}),
              (rgb{0x40, 0x80, 0xC0}));
}

TEST_F(CensusPass, ReadsRedGreenBlueThroughTheInputTone)
{
    // A tone table that tells the channels and the mapping apart.
    for (int x = 0; x < 256; ++x) {
        tones().input_tone[static_cast<size_t>(x)] = static_cast<uint8_t>(255 - x);
    }
    set_shifts(0, 0, 0);
    open(3, 2, [](int x, int) { return x == 0 ? rgb{10, 20, 30} : rgb{40, 50, 60}; });
    EXPECT_EQ(census_from_reader(), 0);
    EXPECT_EQ(engine().census.census_free, 7998);
    EXPECT_EQ(entry_of(245, 235, 225), 8000) << "first met: the top-left pixel";
    EXPECT_EQ(entry_of(215, 205, 195), 7999);
    EXPECT_EQ(entry_count(engine().census.color_census[8000]), 2u);
    EXPECT_EQ(entry_count(engine().census.color_census[7999]), 4u);
}

TEST_F(CensusPass, KeepsTheFirst8000ColoursInTopRowOrder)
{
    // 100 x 90 pixels, each of its own colour; stored bottom row first, so the
    // census still meets them top row first through the reader.
    set_shifts(0, 0, 0);
    const auto colour = [](int x, int y) {
        return rgb{static_cast<uint8_t>(x), static_cast<uint8_t>(y), 99};
    };
    open(100, 90, colour, false);
    EXPECT_EQ(census_from_reader(), 0);
    EXPECT_EQ(engine().census.census_free, 0);
    EXPECT_EQ(entry_of(0, 0, 99), 8000);
    EXPECT_EQ(entry_of(99, 79, 99), 1) << "the 8000th colour met";
    EXPECT_EQ(entry_of(0, 80, 99), 0) << "the 8001st is left out";
    EXPECT_EQ(entry_of(99, 89, 99), 0);
}

TEST_F(CensusPass, EachRowCountsItsWidth)
{
    // Column x has colour x (after masking to 0xF8 it stays distinct for x * 8).
    const int width = 9;
    const int height = 4;
    open(width, height, [](int x, int) { return rgb{static_cast<uint8_t>(x * 8), 0, 0}; });
    EXPECT_EQ(census_from_reader(), 0);
    EXPECT_EQ(engine().census.census_free, 8000 - width);
    for (int i = 8000; i > engine().census.census_free; --i) {
        EXPECT_EQ(entry_count(engine().census.color_census[static_cast<size_t>(i)]), static_cast<uint32_t>(height));
    }
}

TEST_F(CensusPass, FailsWhenALaterBlockIsShort)
{
    // Rows of 3072 bytes: 21 rows a block. Data ends inside the second block.
    open(1024, 30, [](int x, int y) { return rgb{static_cast<uint8_t>(x), static_cast<uint8_t>(y), 0}; },
         true, 25L * 1024 * 3);
    EXPECT_EQ(census_from_reader(), 1);
}

// The pass over the image keeps exactly the census that census_add builds pixel
// by pixel: the same entries in the same order, counts, chain links and chain
// heads, also once the table is full, for narrow and wide keys and with an
// input tone that is not the identity.
TEST_F(CensusPass, MatchesCensusAddPixelByPixel)
{
    struct Case {
        int16_t shifts[3];
        int width, height;
        bool gamma;  // an input tone that is not the identity
    };
    const Case cases[] = {
        {{3, 2, 3}, 120, 90, false},  // 16-bit keys, table fills
        {{4, 4, 4}, 60, 40, false},   // 12-bit keys, fewer colours than entries
        {{0, 0, 0}, 130, 100, false}, // 24-bit keys, table fills
        {{1, 0, 4}, 130, 100, true},  // 19-bit keys
        {{2, 2, 2}, 50, 50, true},    // 18-bit keys, not full
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "shifts " << c.shifts[0] << c.shifts[1] << c.shifts[2]);
        // Colours from a small generator, each repeated a few times so that
        // counts grow, some pixels runs of one colour.
        std::vector<rgb> pixels;
        uint32_t state = 12345;
        for (int k = 0; k < c.width * c.height; ++k) {
            if (k % 7 != 0 || pixels.empty()) {
                state = state * 1103515245u + 12345u;
            }
            const int pick = static_cast<int>(state >> 8) % 40000;
            pixels.push_back(rgb{static_cast<uint8_t>(pick * 37), static_cast<uint8_t>(pick / 3),
                                 static_cast<uint8_t>(pick * 11 >> 4)});
        }
        if (c.gamma) {
            for (int x = 0; x < 256; ++x) {
                tones().input_tone[static_cast<size_t>(x)] = static_cast<uint8_t>(x * x / 255);
            }
        }
        set_shifts(c.shifts[0], c.shifts[1], c.shifts[2]);

        // census_add over the pixels, top row first.
        for (const rgb& px : pixels) {
            uint8_t p[3] = {tones().input_tone[px[0]], tones().input_tone[px[1]], tones().input_tone[px[2]]};
            census_add(engine().census, p);
        }
        const int16_t want_free = engine().census.census_free;
        const std::vector<census_entry> want_entries(engine().census.color_census.get(),
                                                     engine().census.color_census.get() + census_size + 1);
        const std::vector<uint16_t> want_heads(engine().census.census_hash.get(), engine().census.census_hash.get() + census_chains);

        census_release(engine().census);
        create_generation_tables();
        const int w = c.width;
        open(c.width, c.height, [&](int x, int y) { return pixels[static_cast<size_t>(y * w + x)]; },
             false);
        ASSERT_EQ(census_from_reader(), 0);
        EXPECT_EQ(engine().census.census_free, want_free);
        for (int i = 1; i <= census_size; ++i) {
            const census_entry& got = engine().census.color_census[static_cast<size_t>(i)];
            const census_entry& want = want_entries[static_cast<size_t>(i)];
            ASSERT_TRUE(got.rgb[0] == want.rgb[0] && got.rgb[1] == want.rgb[1] &&
                        got.rgb[2] == want.rgb[2] && entry_count(got) == entry_count(want) &&
                        got.next == want.next)
                << "entry " << i;
        }
        for (int h = 0; h < census_chains; ++h) {
            ASSERT_EQ(engine().census.census_hash[static_cast<size_t>(h)], want_heads[static_cast<size_t>(h)])
                << "chain " << h;
        }
        census_release(engine().census);
        create_generation_tables();
        for (int x = 0; x < 256; ++x) {
            tones().input_tone[static_cast<size_t>(x)] = static_cast<uint8_t>(x);
        }
    }
}

}  // namespace
