// tetrapal_phases SOURCE.tga [repeats] [switches...]
// Times the phases of one conversion in this process, fastest of `repeats` runs,
// in milliseconds on standard error (standard output carries the row counter):
//   palette    make_palette (the census and generation on the adaptive path)
//   convert    the conversion pass alone over every row
//   write      gif_write: conversion pass and LZW encoding together
// The difference of the last two is the encoder's share. Not a test.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "tetrapal/palette/palette_output.h"
#include "tetrapal/palette/selection.h"
#include "tetrapal/shell/image_palette.h"
#include "tetrapal/shell/command_line.h"
#include "tetrapal/shell/conversion_pass.h"
#include "tetrapal/shell/conversion_run.h"
#include "tetrapal/shell/gif_writer.h"
#include "tetrapal/shell/tga_reader.h"
#include "tetrapal/shell/tone_tables.h"
#include "tetrapal/tetrapal.h"

using namespace tetrapal;

namespace {

struct closer {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using file = std::unique_ptr<std::FILE, closer>;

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
    double best_palette = 1e30, best_convert = 1e30, best_write = 1e30;
    for (int r = 0; r < repeats; ++r) {
        reset_settings();
        for (int i = 3; i < argc; ++i) {
            if (apply_switch(argv[i]) != 0) return 1;
        }
        file src(std::fopen(argv[1], "rb"));
        if (!src || tga_open(src.get()) != 0) return 1;
        make_output_tone(output_gamma);
        make_input_tone(input_gamma);

        double t = now_ms();
        if (image_palette(max_colors) < 1) return 1;
        best_palette = std::min(best_palette, now_ms() - t);
        if (alloc_select_cache() != 0) return 1;

        init_conversion();
        t = now_ms();
        for (int y = 0; y < image_height; ++y) {
            if (next_index_row() == nullptr) return 1;
        }
        best_convert = std::min(best_convert, now_ms() - t);

        if (tga_rewind() != 0 || alloc_select_cache() != 0) return 1;
        init_conversion();
        file out(std::tmpfile());
        gif_file = out.get();
        conv_error = false;
        t = now_ms();
        gif_write(image_width, image_height, 0, 8);
        best_write = std::min(best_write, now_ms() - t);
        gif_file = nullptr;
        tga_file = nullptr;
        if (conv_error) return 1;
    }
    std::fprintf(stderr, "  palette  %8.2f ms  (make_palette)\n", best_palette);
    std::fprintf(stderr, "  convert  %8.2f ms  (conversion pass alone)\n", best_convert);
    std::fprintf(stderr, "  write    %8.2f ms  (gif_write: conversion and LZW encoding)\n", best_write);
    std::fprintf(stderr, "  encoder  %8.2f ms  (write - convert)\n", best_write - best_convert);
    return 0;
}
