// The palette engine's state for one run: the partition, the colour census, the
// tables of palette generation and the palette's output form, beside the settings
// and tone tables it reads. Owned by the run and handed to every step.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <memory>

#include "common/diagnostics.h"

#include "tetrapal/palette/census.h"
#include "tetrapal/palette/partition.h"
#include "tetrapal/palette/tone_tables.h"
#include "tetrapal/tetrapal.h"

namespace tetrapal {

// Per-record statistics of the adaptive generation, indexed by tetra record
// number (index 0 never used). Only leaves hold colours; a split record is
// cleared.
struct leaf_stat {
    uint32_t count;  // 24 bits: pixels of the census colours hung here; wraps
    uint16_t error;  // cached edge_error; 0 means not computed yet (or 0)
    uint16_t head;   // first census entry of the colour list, 0 for none
};

struct palette_engine {
    palette_engine(const settings& run_settings, const tone_tables& run_tones)
        : cfg(run_settings), tones(run_tones), min_pixels(run_settings.min_pixels)
    {
    }

    const settings& cfg;        // weights, min_error, distribution, shifts, fixed_palette
    const tone_tables& tones;   // input_tone for the census, output_tone for the palette
    // Where the progress lines of the generation go ("Generating Palette."); on
    // standard output when there is none.
    common::diagnostics* messages = nullptr;
    // The minimum pixel threshold in force: the setting's, lowered to 1 by the
    // adaptive generation when no leaf holds enough pixels.
    int16_t min_pixels;

    partition part;
    census_table census;
    // Adaptive generation: 4001 records, only while it runs.
    std::unique_ptr<leaf_stat[]> leaf_stats;
    // Fixed generation: fixed_error of each record (index 0 never used), and
    // tetra_free when it was last brought up to date; only while it runs.
    std::unique_ptr<uint16_t[]> leaf_error;
    int16_t error_mark = 0;
    // The palette colours as output bytes R, G, B: palette[3 i + ch] is channel ch
    // of palette index i. Entries beyond the palette size stay 0.
    std::array<uint8_t, 768> palette{};
};

// A progress line of the generation.
inline void say_progress(palette_engine& pe, const char* line)
{
    if (pe.messages != nullptr) {
        common::say(*pe.messages, "%s", line);
    } else {
        std::fputs(line, stdout);
    }
}

}  // namespace tetrapal
