// The palette of the run, with the census rows from the Targa reader.
#include "tetrapal/run/image_palette.h"

#include "tetrapal/palette/census.h"
#include "tetrapal/palette/palette_output.h"
#include "tetrapal/run/source_rows.h"

namespace tetrapal {

int16_t image_palette(palette_engine& pe, const console& con, tga_reader& reader, int16_t n)
{
    if (palette_start(pe, n) != 0) return 0;
    const bool reads_image = palette_reads_image(pe.cfg, n);
    if (reads_image) {
        for (int32_t y = 0; y < reader.image_height; ++y) {
            const uint8_t* row = next_source_row(con, reader);
            if (row == nullptr) {
                palette_abandon(pe);
                return 0;
            }
            census_put_row(pe.census, row, reader.image_width);
        }
    }
    const int16_t bits = make_palette(pe, n);
    if (bits < 1) return 0;
    // The conversion pass reads the image again from its top row.
    if (reads_image && (tga_rewind(reader) != tga_ok || load_block(con, reader) != tga_ok)) return 0;
    return bits;
}

}  // namespace tetrapal
