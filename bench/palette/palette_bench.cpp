// Times the phases of palette making on one Targa image:
//   read     one pass of tga_next_row alone (file reading and row hand-out)
//   census   the same pass with take_census (reading plus the hash counts)
//   assign   hanging the census colours on the 162 roots
//   refine   the adaptive splits up to max_colors
//   adaptive make_palette on the adaptive path, all of the above together
//   fixed    make_palette with the fixed palette
// Each phase runs `repeats` times; the fastest run is reported, in milliseconds,
// on standard error (standard output carries the reader's row counter).
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>

#include "tetrapal/palette/adaptive.h"
#include "tetrapal/palette/census.h"
#include "tetrapal/palette/palette_output.h"
#include "tetrapal/palette/partition.h"
#include "tetrapal/run/console.h"
#include "tetrapal/run/image_palette.h"
#include "tetrapal/formats/tga_reader.h"
#include "tetrapal/palette/tone_tables.h"
#include "tetrapal/tetrapal.h"

using namespace tetrapal;

namespace {

struct file_closer {
    void operator()(std::FILE* f) const { std::fclose(f); }
};

double best_ms(int repeats, const std::function<void()>& prepare, const std::function<void()>& work)
{
    double best = 1e30;
    for (int i = 0; i < repeats; ++i) {
        prepare();
        const auto start = std::chrono::steady_clock::now();
        work();
        const auto stop = std::chrono::steady_clock::now();
        const double ms = std::chrono::duration<double, std::milli>(stop - start).count();
        best = ms < best ? ms : best;
    }
    return best;
}

// The bench's settings, tone tables, engine and reader.
struct bench_state {
    settings cfg;
    tone_tables tones;
    palette_engine pe{cfg, tones};
    tga_reader reader;
};

void set_masks(bench_state& b)
{
    census_table& cen = b.pe.census;
    cen.red_shift = b.cfg.red_shift;
    cen.green_shift = b.cfg.green_shift;
    cen.blue_shift = b.cfg.blue_shift;
    cen.red_mask = channel_masks[cen.red_shift];
    cen.green_mask = channel_masks[cen.green_shift];
    cen.blue_mask = channel_masks[cen.blue_shift];
}

void fresh_tables(bench_state& b)
{
    b.pe.leaf_stats.reset(new leaf_stat[tetra_count + 1]());
    census_create(b.pe.census);
    b.pe.census.census_free = census_size;
}

// Back to the top row with its first block loaded.
void rewind_reader(bench_state& b)
{
    tga_rewind(b.reader);
    tga_read_block(b.reader);
}

// The census pass over every row of the reader.
void take_census(bench_state& b)
{
    census_start(b.pe.census, b.tones.input_tone);
    for (int32_t y = 0; y < b.reader.image_height; ++y) {
        const uint8_t* row = tga_next_row(b.reader);
        if (row == nullptr) break;
        census_put_row(b.pe.census, row, b.reader.image_width);
    }
    census_stop(b.pe.census);
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: palette_bench image.tga [repeats]\n");
        return 1;
    }
    const int repeats = argc > 2 ? std::atoi(argv[2]) : 5;
    std::unique_ptr<std::FILE, file_closer> source(std::fopen(argv[1], "rb"));
    bench_state b;
    if (!source || tga_open(b.reader, source.get()) != tga_ok || tga_read_block(b.reader) != tga_ok) {
        std::fprintf(stderr, "cannot read %s\n", argv[1]);
        return 1;
    }
    b.tones = make_tone_tables(b.cfg);
    set_masks(b);

    const double read = best_ms(repeats, [&b] { rewind_reader(b); }, [&b] {
        for (int32_t y = 0; y < b.reader.image_height; ++y) {
            tga_next_row(b.reader);
        }
    });
    const double census = best_ms(repeats, [&b] { rewind_reader(b); fresh_tables(b); },
                                  [&b] { take_census(b); });
    const int16_t colors_in_image = static_cast<int16_t>(census_size - b.pe.census.census_free);

    const double assign = best_ms(
        repeats, [&b] { build_partition(b.pe.part); fresh_tables(b); rewind_reader(b); take_census(b); },
        [&b] { assign_colors(b.pe); });
    int16_t made = 0;
    int16_t used = 0;
    const double refine = best_ms(
        repeats,
        [&b] {
            b.pe.min_pixels = b.cfg.min_pixels;
            build_partition(b.pe.part);
            fresh_tables(b);
            rewind_reader(b);
            take_census(b);
            assign_colors(b.pe);
        },
        [&made, &used, &b] {
            made = refine_palette(b.pe, b.cfg.max_colors);
            used = static_cast<int16_t>(tetra_count - b.pe.part.tetra_free);
        });

    const console quiet{};
    const double adaptive = best_ms(repeats, [&b] { b.pe.min_pixels = b.cfg.min_pixels; rewind_reader(b); },
                                    [&b, &quiet] { image_palette(b.pe, quiet, b.reader, b.cfg.max_colors); });
    const double fixed = best_ms(repeats, [&b] { b.cfg.fixed_palette = true; },
                                 [&b, &quiet] { image_palette(b.pe, quiet, b.reader, b.cfg.max_colors); });
    const int16_t max_colors = b.cfg.max_colors;
    const int32_t image_width = b.reader.image_width;
    const int32_t image_height = b.reader.image_height;

    std::fprintf(stderr, "\nimage %dx%d, %d colours in the census; adaptive: %d palette colours, %d tetrahedra\n",
                 image_width, image_height, colors_in_image, made, used);
    std::fprintf(stderr, "best of %d runs, ms:\n", repeats);
    std::fprintf(stderr, "  read     %8.2f  (tga_next_row pass alone)\n", read);
    std::fprintf(stderr, "  census   %8.2f  (census pass: read + counts)\n", census);
    std::fprintf(stderr, "  assign   %8.2f  (assign_colors)\n", assign);
    std::fprintf(stderr, "  refine   %8.2f  (refine_palette to %d)\n", refine, max_colors);
    std::fprintf(stderr, "  adaptive %8.2f  (make_palette, adaptive path, incl. rewind)\n", adaptive);
    std::fprintf(stderr, "  fixed    %8.2f  (make_palette, fixed path)\n", fixed);
    return 0;
}
