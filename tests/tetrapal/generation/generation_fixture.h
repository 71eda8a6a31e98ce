// Fixtures shared by the palette generation tests: small Targa images written to
// a temporary file, and the program-wide state brought back to a run's start.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>

#include "common/file_handles.h"
#include "tetrapal/tetrapal.h"
#include "tests/tetrapal/support/engine_fixture.h"

namespace gentest {

using common::file_ptr;

using rgb = std::array<uint8_t, 3>;
using pixel_fn = std::function<rgb(int x, int y)>;

// An uncompressed 24-bit Targa file in a temporary file, positioned at its
// start. Pixel (x, y), y = 0 the top row, has the colour pixel(x, y) (R, G, B).
// top_first chooses the stored row order; keep_bytes > 0 cuts the pixel data
// after that many bytes.
file_ptr make_tga(int width, int height, const pixel_fn& pixel, bool top_first = true,
                  long keep_bytes = 0);

// Settings back to their defaults, tone tables the identity, census masks from
// the shifts, no tables of an earlier generation, and a fresh partition.
void start_run();

// Sets the census shifts from the settings and the masks they give.
void set_masks();

// Creates the census tables and the leaf statistics as adaptive generation
// does, with engine().census.census_free at 8000.
void create_generation_tables();

// The census of the image through the Targa reader, as the run takes it: every
// row, top row first, into census_put_row. 0, or 1 when a row cannot be read.
int16_t census_from_reader();

// The adaptive generation for n colours over the image of the Targa reader, as
// the run does it: tables and census, generation, then the reader rewound.
// The number of colours, or 0 on failure.
int16_t adaptive_from_reader(int16_t n);

// The working colour of 8-bit levels r, g, b.
tetrapal::color levels(int r, int g, int b);

// Number of the engine().part.vertex_table entry among the first n with the colour v; -1 if none.
int find_vertex(const tetrapal::color& v, int n = 256);

}  // namespace gentest
