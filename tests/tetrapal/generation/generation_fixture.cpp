// Fixtures of the palette generation tests: small Targa images in temporary files and
// the program-wide state brought back to a run's start.
#include "generation_fixture.h"
#include "tests/tetrapal/support/engine_fixture.h"

#include <gtest/gtest.h>

#include <vector>

#include "tetrapal/palette/adaptive.h"
#include "tetrapal/palette/census.h"
#include "tetrapal/palette/fixed.h"
#include "tetrapal/palette/palette_output.h"
#include "tetrapal/palette/partition.h"
#include "tetrapal/formats/tga_reader.h"
#include "tetrapal/palette/tone_tables.h"

namespace gentest {

using namespace tetrapal;

// The file is built in memory first, so that the pixel data can be cut before anything is written.
// Without a temporary file the test is marked as failed and the handle comes back empty, so
// callers have to test it before use.
file_ptr make_tga(int width, int height, const pixel_fn& pixel, bool top_first, long keep_bytes)
{
    file_ptr f(std::tmpfile());
    if (!f) {
        ADD_FAILURE() << "no temporary file";
        return f;
    }
    // The header is 18 bytes, with sizes low byte first: a width of 1024 is stored as 0, 4.
    std::vector<uint8_t> bytes = {
        0, 0, 2,                      // no image ID, no colour map, uncompressed true-colour
        0, 0, 0, 0, 0,                // colour map specification
        0, 0, 0, 0,                   // X and Y origin
        static_cast<uint8_t>(width & 0xFF), static_cast<uint8_t>(width >> 8),
        static_cast<uint8_t>(height & 0xFF), static_cast<uint8_t>(height >> 8),
        24,                           // pixel depth
        static_cast<uint8_t>(top_first ? 0x20 : 0x00),
    };
    const size_t header = bytes.size();
    for (int row = 0; row < height; ++row) {
        // With the bottom row first, stored row 0 of a 30-row image is y = 29.
        const int y = top_first ? row : height - 1 - row;
        for (int x = 0; x < width; ++x) {
            const rgb p = pixel(x, y);
            bytes.push_back(p[2]);  // stored blue, green, red
            bytes.push_back(p[1]);
            bytes.push_back(p[0]);
        }
    }
    // The count excludes the header. A value larger than the pixel data would lengthen the file
    // with zeros.
    if (keep_bytes > 0) {
        bytes.resize(header + static_cast<size_t>(keep_bytes));
    }
    std::fwrite(bytes.data(), 1, bytes.size(), f.get());
    std::rewind(f.get());
    return f;
}

void set_masks()
{
    engine().census.red_shift = cfg().red_shift;
    engine().census.green_shift = cfg().green_shift;
    engine().census.blue_shift = cfg().blue_shift;
    engine().census.red_mask = channel_masks[cfg().red_shift];
    engine().census.green_mask = channel_masks[cfg().green_shift];
    engine().census.blue_mask = channel_masks[cfg().blue_shift];
}

// The settings are reset before set_masks() reads them, so a test that needs other masks changes
// the shifts afterwards and calls set_masks() again. A failed ASSERT returns from this function
// alone, not from the test that called it.
void start_run()
{
    reset_engine();
    for (int x = 0; x < 256; ++x) {
        tones().input_tone[static_cast<size_t>(x)] = static_cast<uint8_t>(x);
        tones().output_tone[static_cast<size_t>(x)] = static_cast<uint8_t>(x);
    }
    set_masks();
    engine().leaf_stats.reset();
    engine().leaf_error.reset();
    census_release(engine().census);
    engine().census.census_free = census_size;
    ASSERT_EQ(build_partition(engine().part), 0);
}

void create_generation_tables()
{
    // Record numbers run from 1 up to tetra_count itself, hence the extra entry.
    engine().leaf_stats.reset(new leaf_stat[tetra_count + 1]());
    ASSERT_EQ(census_create(engine().census), 0);
    engine().census.census_free = census_size;
}

// Working colours carry four fraction bits: level 255 becomes 4080.
color levels(int r, int g, int b)
{
    return color{{static_cast<int16_t>(r * 16), static_cast<int16_t>(g * 16),
                  static_cast<int16_t>(b * 16)}};
}

int find_vertex(const color& v, int n)
{
    // The lowest match wins, which lets a test detect a repeated colour by its number.
    for (int i = 0; i < n; ++i) {
        const color& u = engine().part.vertex_table[static_cast<size_t>(i)];
        if (u.c[0] == v.c[0] && u.c[1] == v.c[1] && u.c[2] == v.c[2]) {
            return i;
        }
    }
    return -1;
}

namespace {

// Every row of the Targa reader into census_put_row; false when one cannot be read.
bool reader_rows_into_census()
{
    for (int16_t y = 0; y < reader().image_height; ++y) {
        const uint8_t* row = tga_next_row(reader());
        if (row == nullptr) return false;
        census_put_row(engine().census, row, reader().image_width);
    }
    return true;
}

}  // namespace

int16_t census_from_reader()
{
    census_start(engine().census, tones().input_tone);
    const bool read = reader_rows_into_census();
    // The census is stopped even after a row that could not be read, so the result is held until
    // then.
    census_stop(engine().census);
    return read ? 0 : 1;
}

int16_t adaptive_from_reader(int16_t n)
{
    if (adaptive_start(engine()) != 0) return 0;
    if (!reader_rows_into_census()) {
        adaptive_abandon(engine());
        return 0;
    }
    const int16_t c = adaptive_palette(engine(), n);
    // A count of 0 skips the rewind, so a caller can rely on the reader's position only after
    // success.
    if (c == 0 || tga_rewind(reader()) != 0) return 0;
    return c;
}

}  // namespace gentest
