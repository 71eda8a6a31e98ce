// The palette engine of a test: its settings, tone tables, engine and Targa
// reader, made anew by reset_engine (default settings, identity tone tables, an
// empty engine, a reader of no file).
#pragma once

#include <cstdint>
#include <cstdio>

#include "tetrapal/formats/tga_reader.h"
#include "tetrapal/palette/palette_engine.h"
#include "tetrapal/palette/tone_tables.h"
#include "tetrapal/tetrapal.h"

namespace tetrapal {

palette_engine& engine();
settings& cfg();
tone_tables& tones();
tga_reader& reader();
void reset_engine();

// tga_open on the test's reader and its first block loaded, silently.
tga_fault open_reader(std::FILE* source);

// The run's palette (image_palette) with the test's engine and reader, the
// console in its plain form.
int16_t run_palette(int16_t n);

}  // namespace tetrapal
