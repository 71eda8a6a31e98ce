// search_bench SOURCE.tga [repeats] [switches...]
// Times colour selection's full search (search_color, no cache) alone, on the
// palette that tetrapal makes for the image with these switches, over two
// fixed lists of colours:
//   image    every pixel of the image after the input tone, in file order
//            (the colours of a run with -d before any error is added)
//   cube     2^20 colours spread over the whole cube by a fixed generator
// Prints, on standard error, the fastest of `repeats` runs in ns per search,
// the mean depth of the walk (records visited below the root) and a checksum
// of the answers, so that two builds can be seen to agree. Not a test.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "tetrapal/formats/tga_reader.h"
#include "tetrapal/palette/palette_engine.h"
#include "tetrapal/palette/partition.h"
#include "tetrapal/palette/selection.h"
#include "tetrapal/palette/tone_tables.h"
#include "tetrapal/run/console.h"
#include "tetrapal/run/image_palette.h"
#include "tetrapal/run/settings.h"
#include "tetrapal/tetrapal.h"

using namespace tetrapal;

namespace {

struct file_closer {
    void operator()(std::FILE* f) const { std::fclose(f); }
};

// Fastest of `repeats` passes of search_color over `colors`, in ns per colour;
// `sum` gets a checksum of the answers of the last pass.
double time_search(const partition& part, const std::vector<color>& colors, int repeats, uint32_t& sum)
{
    double best = 1e30;
    for (int r = 0; r < repeats; ++r) {
        uint32_t s = 0;
        const auto start = std::chrono::steady_clock::now();
        for (const color& p : colors) s = s * 31u + search_color(part, p);
        const auto stop = std::chrono::steady_clock::now();
        const double ns = std::chrono::duration<double, std::nano>(stop - start).count();
        best = ns < best ? ns : best;
        sum = s;
    }
    return best / static_cast<double>(colors.size());
}

// Mean number of descents from the root to the leaf.
double mean_depth(const partition& part, const std::vector<color>& colors)
{
    uint64_t levels = 0;
    for (const color& p : colors) {
        for (int16_t k = descend(part, locate_root(part, p), p); k != 0; k = descend(part, k, p)) ++levels;
    }
    return static_cast<double>(levels) / static_cast<double>(colors.size());
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: search_bench SOURCE.tga [repeats] [switches...]\n");
        return 1;
    }
    const int repeats = argc > 2 ? std::atoi(argv[2]) : 5;
    settings cfg;
    const console quiet{};
    for (int i = 3; i < argc; ++i) {
        if (apply_switch(cfg, quiet, argv[i]) != 0) return 1;
    }
    std::unique_ptr<std::FILE, file_closer> source(std::fopen(argv[1], "rb"));
    tga_reader reader;
    if (!source || tga_open(reader, source.get()) != tga_ok || tga_read_block(reader) != tga_ok) {
        std::fprintf(stderr, "cannot read %s\n", argv[1]);
        return 1;
    }
    const tone_tables tones = make_tone_tables(cfg);
    const auto pe = std::make_unique<palette_engine>(cfg, tones);
    if (image_palette(*pe, quiet, reader, cfg.max_colors) < 1) return 1;

    std::vector<color> image;
    image.reserve(static_cast<std::size_t>(reader.image_width) * static_cast<std::size_t>(reader.image_height));
    for (int32_t y = 0; y < reader.image_height; ++y) {
        const uint8_t* row = tga_next_row(reader);
        if (row == nullptr) return 1;
        for (int32_t x = 0; x < reader.image_width; ++x) {
            const uint8_t* px = row + 3 * x;  // blue, green, red
            image.push_back(color{{static_cast<int16_t>(16 * tones.input_tone[px[2]]),
                                   static_cast<int16_t>(16 * tones.input_tone[px[1]]),
                                   static_cast<int16_t>(16 * tones.input_tone[px[0]])}});
        }
    }
    std::vector<color> cube;
    uint32_t state = 1994;
    for (int i = 0; i < (1 << 20); ++i) {
        color p{};
        for (int16_t& c : p.c) {
            state = state * 1664525u + 1013904223u;
            c = static_cast<int16_t>((state >> 8) % 4081u);
        }
        cube.push_back(p);
    }

    uint32_t image_sum = 0;
    uint32_t cube_sum = 0;
    const double image_ns = time_search(pe->part, image, repeats, image_sum);
    const double cube_ns = time_search(pe->part, cube, repeats, cube_sum);
    std::fprintf(stderr, "%d tetrahedra; fastest of %d runs:\n", tetra_count - pe->part.tetra_free, repeats);
    std::fprintf(stderr, "  image  %7.2f ns per search, depth %5.2f, checksum %08x\n", image_ns,
                 mean_depth(pe->part, image), image_sum);
    std::fprintf(stderr, "  cube   %7.2f ns per search, depth %5.2f, checksum %08x\n", cube_ns,
                 mean_depth(pe->part, cube), cube_sum);
    return 0;
}
