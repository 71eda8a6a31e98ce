// tetrapal_phases SOURCE.tga [repeats] [switches...]
// Times the phases of one conversion in this process, fastest of `repeats` runs,
// in milliseconds on standard error (standard output carries the row counter):
//   palette    image_palette (the census and generation on the adaptive path)
//   convert    the conversion pass alone over every row
//   encode     the LZW encoder alone over the rows the pass produced
//   write      gif_write: conversion pass and LZW encoding together, the
//              encoder beside the pass on a second thread for large pictures
// Not a test.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "tetrapal/palette/palette_output.h"
#include "tetrapal/palette/selection.h"
#include "tetrapal/run/image_palette.h"
#include "tetrapal/run/settings.h"
#include "tetrapal/run/conversion_pass.h"
#include "tetrapal/run/conversion_run.h"
#include "tetrapal/formats/gif_writer.h"
#include "tetrapal/formats/lzw_encoder.h"
#include "tetrapal/formats/tga_reader.h"
#include "tetrapal/palette/tone_tables.h"
#include "tetrapal/tetrapal.h"

using namespace tetrapal;

namespace {

struct closer {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using file = std::unique_ptr<std::FILE, closer>;

// Milliseconds since the steady clock's arbitrary epoch, so only the difference of two calls means
// anything. The clock never runs backwards, so no phase can come out negative.
double now_ms()
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: tetrapal_phases SOURCE.tga [repeats] [switches...]\n");
        return 1;
    }
    const int repeats = argc > 2 ? std::atoi(argv[2]) : 5;
    // Each phase keeps its own minimum, so the four printed figures may come from different runs.
    // The start value is larger than a real run takes, so the first run replaces it.
    double best_palette = 1e30, best_convert = 1e30, best_encode = 1e30, best_write = 1e30;
    for (int r = 0; r < repeats; ++r) {
        // Settings, reader, tables and engine are made anew in each repeat, outside the timed
        // stretches, so that no run starts from the state an earlier one left behind.
        settings cfg;
        const console quiet{};
        for (int i = 3; i < argc; ++i) {
            if (apply_switch(cfg, quiet, argv[i]) != 0) return 1;
        }
        // Declared before the reader, which works on the bare pointer, so the file is closed only
        // after the reader is gone.
        file src(std::fopen(argv[1], "rb"));
        tga_reader reader;
        if (!src || tga_open(reader, src.get()) != tga_ok || tga_read_block(reader) != tga_ok) return 1;
        const tone_tables tones = make_tone_tables(cfg);
        const auto pe = std::make_unique<palette_engine>(cfg, tones);
        const int32_t image_width = reader.image_width;
        const int32_t image_height = reader.image_height;

        double t = now_ms();
        // No rewind follows before the conversion loop, which therefore relies on image_palette
        // leaving the reader at the top row with its first block loaded.
        if (image_palette(*pe, quiet, reader, cfg.max_colors) < 1) return 1;
        best_palette = std::min(best_palette, now_ms() - t);
        auto pass = std::make_unique<conversion_pass>();
        if (alloc_select_cache(pass->select_cache) != 0) return 1;

        if (init_conversion(*pass, pe->part, tones.input_tone, cfg.fast_select, image_width) != 0) return 1;
        // One byte per pixel, kept for the encoder phase. The factors are widened before
        // multiplying: 50000 x 50000 is 2500000000, more than an int32_t holds.
        std::vector<uint8_t> rows(static_cast<std::size_t>(image_width) * static_cast<std::size_t>(image_height));
        t = now_ms();
        for (int y = 0; y < image_height; ++y) {
            const uint8_t* src_row = tga_next_row(reader);
            // The timed loop also covers tga_next_row and the copy into `rows`, so the figure is a
            // little more than convert_row alone.
            const uint8_t* row = src_row == nullptr ? nullptr : convert_row(*pass, src_row, image_width);
            if (row == nullptr) return 1;
            std::memcpy(rows.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(image_width), row,
                        static_cast<std::size_t>(image_width));
        }
        best_convert = std::min(best_convert, now_ms() - t);

        {
            // A tmpfile disappears when it is closed. It is declared before the sink and the
            // encoder state, so it outlives both, and it closes after the time has been taken.
            file sink_file(std::tmpfile());
            byte_sink sink{sink_file.get(), false};
            const auto s = std::make_unique<lzw_state>();
            t = now_ms();
            lzw_start(*s, 9, sink);
            for (int y = 0; y < image_height; ++y) {
                lzw_put_row(*s, rows.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(image_width),
                            image_width);
            }
            lzw_finish(*s);
            best_encode = std::min(best_encode, now_ms() - t);
        }

        // The conversion loop has used up every row, so the reader goes back to the top and the
        // pass is initialised again before the same picture is converted a second time.
        if (tga_rewind(reader) != tga_ok || tga_read_block(reader) != tga_ok) return 1;
        if (init_conversion(*pass, pe->part, tones.input_tone, cfg.fast_select, image_width) != 0) return 1;
        file out(std::tmpfile());
        t = now_ms();
        bool ok = false;
        {
            // The writer's scope ends before the clock is read, so whatever its destructor does
            // counts as writing; `out`, declared outside, is still open then.
            gif_writer gif;
            if (gif_start(gif, out.get(), pe->palette, image_width, image_height, 0, 8) == 0) {
                // A failed row, or a writer that takes none, ends the loop but still reaches
                // gif_finish, which is told through `complete` that the picture is not whole.
                bool complete = gif_takes_rows(gif);
                for (int y = 0; complete && y < image_height; ++y) {
                    const uint8_t* src_row = tga_next_row(reader);
                    const uint8_t* row = src_row == nullptr ? nullptr : convert_row(*pass, src_row, image_width);
                    if (row == nullptr) complete = false;
                    else gif_put_row(gif, row);
                }
                ok = gif_finish(gif, complete);
            }
        }
        best_write = std::min(best_write, now_ms() - t);
        if (!ok) return 1;
    }
    std::fprintf(stderr, "  palette  %8.2f ms  (image_palette: census and generation)\n", best_palette);
    std::fprintf(stderr, "  convert  %8.2f ms  (conversion pass alone)\n", best_convert);
    std::fprintf(stderr, "  encode   %8.2f ms  (LZW encoder alone)\n", best_encode);
    std::fprintf(stderr, "  write    %8.2f ms  (the run's loop: conversion and encoding, overlapped)\n", best_write);
    return 0;
}
