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

int conversion_run(file_ptr source, file_ptr output, const std::string& output_name)
{
    conv_error = false;
    gif_file = output.get();

    make_output_tone(output_gamma);
    make_input_tone(input_gamma);

    const int16_t bits = image_palette(max_colors);
    if (bits < 1) {
        // The output file stays as created, empty.
        std::printf("\n\n Palette Error");
        std::printf("\n Number Tetra = %d", tetra_count - tetra_free);
        return 0;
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
    // counts as a failed write.
    if (std::fclose(output.release()) != 0) conv_error = true;
    gif_file = nullptr;

    std::printf("Done.");
    if (max_colors > 64 && !fixed_palette) {
        std::printf("\n\nNumber of colors in image = %d", census_size - census_free);
    }
    std::printf("\nNumber of Tetrahedrons = %d", tetra_count - tetra_free);
    if (conv_error) {
        std::remove(output_name.c_str());
        std::printf("\n Conversion error");
    }
    return 0;
}

}  // namespace tetrapal
