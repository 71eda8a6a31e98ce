// Targa fixtures and in-process reference conversions.
#include "tga_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <memory>

#include "common/file_handles.h"
#include "tetrapal/palette/census.h"
#include "tetrapal/palette/palette_output.h"
#include "tetrapal/palette/partition.h"
#include "tetrapal/palette/selection.h"
#include "tetrapal/run/image_palette.h"
#include "tetrapal/run/settings.h"
#include "tests/tetrapal/support/engine_fixture.h"
#include "tetrapal/run/conversion_pass.h"
#include "tetrapal/formats/tga_reader.h"
#include "tetrapal/palette/tone_tables.h"
#include "tetrapal/tetrapal.h"

namespace tetrafix {

// x and y must lie inside the image and rgb must already hold width * height * 3 bytes, as nothing
// is checked here. In an image 5 pixels wide, pixel (2, 1) starts at byte (1 * 5 + 2) * 3 = 21.
void image::set(int x, int y, uint8_t r, uint8_t g, uint8_t b)
{
    const auto at = static_cast<std::size_t>((y * width + x) * 3);
    rgb[at] = r;
    rgb[at + 1] = g;
    rgb[at + 2] = b;
}

image test_image(int width, int height, uint32_t seed)
{
    image img{width, height, std::vector<uint8_t>(static_cast<std::size_t>(width * height * 3))};
    // Unsigned arithmetic wraps, so a seed gives the same picture on every run.
    uint32_t s = seed * 2654435761u + 1u;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            s = s * 1664525u + 1013904223u;
            // The top four bits give 0 to 15, hence noise from -8 to 7; one draw serves all three
            // channels of a pixel.
            const int noise = static_cast<int>(s >> 28) - 8;
            auto level = [&](int v) { return static_cast<uint8_t>(std::clamp(v + noise, 0, 255)); };
            // Red climbs from left to right and green from top to bottom, while blue wraps at 256
            // and so has sharp jumps. The max() keeps an image one pixel wide or high from
            // dividing by zero.
            img.set(x, y, level(x * 255 / std::max(1, width - 1)),
                    level(y * 255 / std::max(1, height - 1)),
                    level(((x + y) * 97 + static_cast<int>(seed) * 31) % 256));
        }
    }
    return img;
}

image flat_image(int width, int height, uint8_t r, uint8_t g, uint8_t b)
{
    image img{width, height, std::vector<uint8_t>(static_cast<std::size_t>(width * height * 3))};
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) img.set(x, y, r, g, b);
    }
    return img;
}

std::string tga_header_bytes(const tga_header& h)
{
    std::string s(18, '\0');
    s[0] = static_cast<char>(h.id_length);       // ID length
    s[1] = static_cast<char>(h.color_map_type);  // colour map type
    s[2] = static_cast<char>(h.image_type);      // image type
    // 3..7: colour map specification, 8..11: origin, all zero
    s[12] = static_cast<char>(h.width & 0xFF);   // width
    // Low byte first: a width of 640 (0x0280) is stored as 0x80, 0x02.
    s[13] = static_cast<char>(h.width >> 8);
    s[14] = static_cast<char>(h.height & 0xFF);  // height
    s[15] = static_cast<char>(h.height >> 8);
    s[16] = static_cast<char>(h.pixel_depth);    // pixel depth
    s[17] = static_cast<char>(h.descriptor);     // image descriptor
    return s;
}

std::string tga_bytes(const image& img, bool top_first, uint8_t id_length,
                      uint8_t extra_descriptor_bits)
{
    tga_header h;
    h.id_length = id_length;
    h.width = static_cast<uint16_t>(img.width);
    h.height = static_cast<uint16_t>(img.height);
    // The extra bits change only the header: with 0x10 the pixels are still written left to right.
    h.descriptor = static_cast<uint8_t>((top_first ? 0x20 : 0x00) | extra_descriptor_bits);
    std::string s = tga_header_bytes(h);
    for (int i = 0; i < id_length; ++i) s += static_cast<char>('A' + i % 26);
    for (int n = 0; n < img.height; ++n) {
        // Bottom row first, an image of 3 rows is written as y = 2, 1, 0.
        const int y = top_first ? n : img.height - 1 - n;
        for (int x = 0; x < img.width; ++x) {
            const auto at = static_cast<std::size_t>((y * img.width + x) * 3);
            s += static_cast<char>(img.rgb[at + 2]);  // blue
            s += static_cast<char>(img.rgb[at + 1]);  // green
            s += static_cast<char>(img.rgb[at]);      // red
        }
    }
    return s;
}

// A refused switch or a file that can't be opened leaves status at -1. Later failures give the
// reader's own fault code, 2 for the palette, 3 for the setup of the pass or 4 for a row, and what
// was gathered before them stays in the result.
reference convert_in_process(const std::string& path, const std::vector<std::string>& switches)
{
    using namespace tetrapal;
    reference ref;
    // Settings left by an earlier test must go before the switches are applied on top of the
    // defaults.
    reset_engine();
    for (const std::string& sw : switches) {
        if (apply_switch(cfg(), console{}, sw.c_str()) != 0) return ref;
    }
    common::file_ptr f(std::fopen(path.c_str(), "rb"));
    if (!f) return ref;

    // The engine anew with the switches' settings and their tone tables.
    tones() = make_tone_tables(cfg());
    palette_engine& pe = engine();
    // The engine was built by reset_engine, before the switches were read, so their value has to
    // be copied in.
    pe.min_pixels = cfg().min_pixels;

    // From here on a failure sets status instead of returning, so that the capture is always ended
    // below.
    testing::internal::CaptureStdout();
    int status = open_reader(f.get());
    if (status == 0) {
        ref.bits = run_palette(cfg().max_colors);
        ref.census_colors = census_size - pe.census.census_free;
        ref.tetras = tetra_count - pe.part.tetra_free;
        if (ref.bits < 1) status = 2;
    }
    conversion_pass pass;
    if (status == 0 && alloc_select_cache(pass.select_cache) != 0) status = 3;
    if (status == 0) {
        ref.palette.assign(pe.palette.begin(), pe.palette.end());
        if (init_conversion(pass, pe.part, tones().input_tone, cfg().fast_select, reader().image_width) != 0) status = 3;
    }
    if (status == 0) {
        for (int y = 0; y < reader().image_height; ++y) {
            const uint8_t* src = tga_next_row(reader());
            // A row the reader can't supply and one the pass can't convert both end as status 4.
            const uint8_t* row = src == nullptr ? nullptr : convert_row(pass, src, reader().image_width);
            if (row == nullptr) {
                status = 4;
                break;
            }
            ref.rows.emplace_back(row, row + reader().image_width);
        }
    }
    (void)testing::internal::GetCapturedStdout();
    ref.status = status;
    // The reader still refers to the file, so it is dropped before f closes on return.
    reset_engine();
    return ref;
}

}  // namespace tetrafix
