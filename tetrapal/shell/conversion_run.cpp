// The conversion run and its report.
#include "tetrapal/shell/conversion_run.h"

#include <cstdio>

#include "tetrapal/palette/census.h"
#include "tetrapal/palette/palette_output.h"
#include "tetrapal/palette/partition.h"
#include "tetrapal/palette/selection.h"
#include "tetrapal/shell/conversion_pass.h"
#include "tetrapal/shell/gif_writer.h"
#include "tetrapal/shell/image_palette.h"
#include "tetrapal/shell/tga_reader.h"
#include "tetrapal/shell/tone_tables.h"
#include "tetrapal/tetrapal.h"

namespace tetrapal {

bool conv_error = false;

int conversion_run(file_ptr source, common::output_file& output)
{
    conv_error = false;
    gif_file = output.stream;

    make_output_tone(output_gamma);
    make_input_tone(input_gamma);

    const int16_t bits = image_palette(max_colors);
    if (bits < 1) {
        // Nothing was written: the destination stays as it was (or absent).
        common::output_discard(output);
        gif_file = nullptr;
        std::printf("\n\n Palette Error");
        std::printf("\n Number Tetra = %d", tetra_count - tetra_free);
        return 1;
    }

    if (alloc_select_cache() != 0) {
        conv_error = true;
    } else {
        init_conversion();
        gif_write(image_width, image_height, 0, bits);
    }

    source.reset();
    tga_file = nullptr;
    // Data still held by the stream would be lost silently; a failed close
    // counts as a failed write. Only a whole file replaces the destination; after a
    // failure the temporary file goes and the destination keeps what it held.
    if (common::output_close(output) != 0) conv_error = true;
    gif_file = nullptr;
    if (conv_error) {
        common::output_discard(output);
    } else if (common::output_commit(output) != 0) {
        conv_error = true;
    }

    std::printf("Done.");
    if (max_colors > 64 && !fixed_palette) {
        std::printf("\n\nNumber of colors in image = %d", census_size - census_free);
    }
    std::printf("\nNumber of Tetrahedrons = %d", tetra_count - tetra_free);
    if (conv_error) {
        std::printf("\n Conversion error");
        return 1;
    }
    return 0;
}

}  // namespace tetrapal
