// The conversion run and its report. Its one loop takes each source row from
// the reader, converts it in the conversion pass and pushes its indices into the
// GIF writer.
#include "tetrapal/run/conversion_run.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>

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

// Why the rows did not all reach the writer.
enum class rows_end { all, unreadable, not_converted };

// Every row of the image: reader row, then tone, error diffusion and colour
// selection in the pass, then the writer.
rows_end convert_rows(const console& con, tga_reader& reader, conversion_pass& pass, gif_writer& gif)
{
    for (int32_t y = 0; y < reader.image_height; ++y) {
        const uint8_t* source_row = next_source_row(con, reader);
        if (source_row == nullptr) return rows_end::unreadable;
        const uint8_t* indices = convert_row(pass, source_row, reader.image_width);
        if (indices == nullptr) return rows_end::not_converted;
        gif_put_row(gif, indices);
    }
    return rows_end::all;
}

}  // namespace

int conversion_run(const settings& cfg, const console& con, tga_reader& reader, file_ptr source,
                   common::output_file& output, const run_names& names)
{
    common::diagnostics& d = *con.diag;
    const tone_tables tones = make_tone_tables(cfg);
    const std::unique_ptr<palette_engine> pe(new (std::nothrow) palette_engine(cfg, tones));
    if (pe) pe->messages = &d;
    const int16_t bits = pe ? image_palette(*pe, con, reader, cfg.max_colors) : int16_t{0};
    if (bits < 1) {
        // Nothing was written: the destination stays as it was (or absent).
        common::output_discard(output);
        common::say_error(d, "\n\n Palette Error");
        common::say_error(d, "\n Number Tetra = %d", pe ? tetra_count - pe->part.tetra_free : 0);
        common::error_line(d, names.source, "no palette could be made: the picture's rows cannot be read");
        return 1;
    }

    // Set by any step after the output file was created that fails: the select
    // cache, a row that cannot be read or converted, memory, a short write; with
    // the name and reason a script reads.
    bool conv_error = false;
    const char* fault_name = names.output;
    std::string reason;
    const std::unique_ptr<conversion_pass> pass(new (std::nothrow) conversion_pass);
    if (!pass || alloc_select_cache(pass->select_cache) != 0 ||
        init_conversion(*pass, pe->part, tones.input_tone, cfg.fast_select, reader.image_width) != 0) {
        conv_error = true;
        reason = "no memory for the conversion";
    } else {
        gif_writer gif;
        rows_end end = rows_end::not_converted;
        if (gif_start(gif, output.stream, pe->palette, reader.image_width, reader.image_height, 0, bits) == 0) {
            end = gif_takes_rows(gif) ? convert_rows(con, reader, *pass, gif) : rows_end::not_converted;
            gif_finish(gif, end == rows_end::all);
        }
        conv_error = gif.fault;
        if (gif.sink.fault) {
            reason = std::strerror(gif.sink.error);
        } else if (end == rows_end::unreadable) {
            fault_name = names.source;
            reason = "a row of the picture cannot be read";
        } else if (conv_error) {
            reason = "no memory for the encoder";
        }
    }

    source.reset();
    reader.file = nullptr;
    // Data still held by the stream would be lost silently; a failed close
    // counts as a failed write. Only a whole file replaces the destination; after a
    // failure the temporary file goes and the destination keeps what it held.
    if (common::output_close(output) != 0 && !conv_error) {
        conv_error = true;
        reason = std::strerror(errno);
    }
    if (conv_error) {
        common::output_discard(output);
    } else if (common::output_commit(output) != 0) {
        conv_error = true;
        reason = std::strerror(errno);
    }

    common::say(d, "Done.");
    if (cfg.max_colors > 64 && !cfg.fixed_palette) {
        common::say(d, "\n\nNumber of colors in image = %d", census_size - pe->census.census_free);
    }
    common::say(d, "\nNumber of Tetrahedrons = %d", tetra_count - pe->part.tetra_free);
    if (conv_error) {
        common::say_error(d, "\n Conversion error");
        common::error_line(d, fault_name, reason.c_str());
        return 1;
    }
    return 0;
}

}  // namespace tetrapal
