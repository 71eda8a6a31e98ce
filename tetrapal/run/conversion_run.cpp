// The conversion run and its report. Its one loop takes each source row from
// the reader, converts it in the conversion pass and pushes its indices into the
// GIF writer.
#include "tetrapal/run/conversion_run.h"

#include <cstdio>
#include <memory>
#include <new>

#include "tetrapal/formats/gif_writer.h"
#include "tetrapal/palette/census.h"
#include "tetrapal/palette/palette_engine.h"
#include "tetrapal/palette/selection.h"
#include "tetrapal/palette/tone_tables.h"
#include "tetrapal/run/conversion_pass.h"
#include "tetrapal/run/image_palette.h"
#include "tetrapal/run/source_rows.h"

namespace tetrapal {

namespace {

// Every row of the image: reader row, then tone, error diffusion and colour
// selection in the pass, then the writer. False when a row could not be read
// or converted, or the writer could not take it (the writer has its fault then).
bool convert_rows(const console& con, tga_reader& reader, conversion_pass& pass, gif_writer& gif)
{
    for (int32_t y = 0; y < reader.image_height; ++y) {
        const uint8_t* source_row = next_source_row(con, reader);
        if (source_row == nullptr) return false;
        const uint8_t* indices = convert_row(pass, source_row, reader.image_width);
        if (indices == nullptr) return false;
        gif_put_row(gif, indices);
    }
    return true;
}

}  // namespace

int conversion_run(const settings& cfg, const console& con, tga_reader& reader, file_ptr source,
                   common::output_file& output)
{
    const tone_tables tones = make_tone_tables(cfg);
    const std::unique_ptr<palette_engine> pe(new (std::nothrow) palette_engine(cfg, tones));
    const int16_t bits = pe ? image_palette(*pe, con, reader, cfg.max_colors) : int16_t{0};
    if (bits < 1) {
        // Nothing was written: the destination stays as it was (or absent).
        common::output_discard(output);
        std::printf("\n\n Palette Error");
        std::printf("\n Number Tetra = %d", pe ? tetra_count - pe->part.tetra_free : 0);
        return 1;
    }

    // Set by any step after the output file was created that fails: the select
    // cache, a row that cannot be read or converted, memory, a short write.
    bool conv_error = false;
    const std::unique_ptr<conversion_pass> pass(new (std::nothrow) conversion_pass);
    if (!pass || alloc_select_cache(pass->select_cache) != 0 ||
        init_conversion(*pass, pe->part, tones.input_tone, cfg.fast_select, reader.image_width) != 0) {
        conv_error = true;
    } else {
        gif_writer gif;
        if (gif_start(gif, output.stream, pe->palette, reader.image_width, reader.image_height, 0, bits) == 0) {
            const bool complete = gif_takes_rows(gif) && convert_rows(con, reader, *pass, gif);
            gif_finish(gif, complete);
        }
        conv_error = gif.fault;
    }

    source.reset();
    reader.file = nullptr;
    // Data still held by the stream would be lost silently; a failed close
    // counts as a failed write. Only a whole file replaces the destination; after a
    // failure the temporary file goes and the destination keeps what it held.
    if (common::output_close(output) != 0) conv_error = true;
    if (conv_error) {
        common::output_discard(output);
    } else if (common::output_commit(output) != 0) {
        conv_error = true;
    }

    std::printf("Done.");
    if (cfg.max_colors > 64 && !cfg.fixed_palette) {
        std::printf("\n\nNumber of colors in image = %d", census_size - pe->census.census_free);
    }
    std::printf("\nNumber of Tetrahedrons = %d", tetra_count - pe->part.tetra_free);
    if (conv_error) {
        std::printf("\n Conversion error");
        return 1;
    }
    return 0;
}

}  // namespace tetrapal
