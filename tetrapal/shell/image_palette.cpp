// The palette of the run, with the census rows from the Targa reader.
#include "tetrapal/shell/image_palette.h"

#include "tetrapal/palette/census.h"
#include "tetrapal/palette/palette_output.h"
#include "tetrapal/shell/tga_reader.h"

namespace tetrapal {

int16_t image_palette(int16_t n)
{
    if (palette_start(n) != 0) return 0;
    const bool reads_image = palette_reads_image(n);
    if (reads_image) {
        for (int16_t y = 0; y < image_height; ++y) {
            const uint8_t* row = tga_next_row();
            if (row == nullptr) {
                palette_abandon();
                return 0;
            }
            census_put_row(row, image_width);
        }
    }
    const int16_t bits = make_palette(n);
    if (bits < 1) return 0;
    // The conversion pass reads the image again from its top row.
    if (reads_image && tga_rewind() != 0) return 0;
    return bits;
}

}  // namespace tetrapal
