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
#include "tetrapal/shell/image_palette.h"
#include "tetrapal/shell/tga_reader.h"
#include "tetrapal/shell/tone_tables.h"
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

void set_masks()
{
    red_mask = channel_masks[red_shift];
    green_mask = channel_masks[green_shift];
    blue_mask = channel_masks[blue_shift];
}

void fresh_tables()
{
    leaf_stats.reset(new leaf_stat[tetra_count + 1]());
    census_create();
    census_free = census_size;
}

// The census pass over every row of the reader.
void take_census()
{
    census_start();
    for (int16_t y = 0; y < image_height; ++y) {
        const uint8_t* row = tga_next_row();
        if (row == nullptr) break;
        census_put_row(row, image_width);
    }
    census_stop();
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
    if (!source || tga_open(source.get()) != 0) {
        std::fprintf(stderr, "cannot read %s\n", argv[1]);
        return 1;
    }
    make_output_tone(output_gamma);
    make_input_tone(input_gamma);
    set_masks();

    const auto rewind = [] { tga_rewind(); };
    const double read = best_ms(repeats, rewind, [] {
        for (int16_t y = 0; y < image_height; ++y) {
            tga_next_row();
        }
    });
    const double census = best_ms(repeats, [] { tga_rewind(); fresh_tables(); },
                                  [] { take_census(); });
    const int16_t colors_in_image = static_cast<int16_t>(census_size - census_free);

    const double assign = best_ms(repeats, [] { build_partition(); fresh_tables(); tga_rewind(); take_census(); },
                                  [] { assign_colors(); });
    int16_t made = 0;
    int16_t used = 0;
    const double refine = best_ms(
        repeats,
        [] {
            reset_settings();
            build_partition();
            fresh_tables();
            tga_rewind();
            take_census();
            assign_colors();
        },
        [&made, &used] {
            made = refine_palette(max_colors);
            used = static_cast<int16_t>(tetra_count - tetra_free);
        });

    const double adaptive = best_ms(repeats, [] { reset_settings(); tga_rewind(); },
                                    [] { image_palette(max_colors); });
    const double fixed = best_ms(repeats, [] { reset_settings(); fixed_palette = true; },
                                 [] { image_palette(max_colors); });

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
