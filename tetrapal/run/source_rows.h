// The source rows as the run takes them from the Targa reader: the row counter
// (the rows not yet loaded) is shown on the console before every block load.
#pragma once

#include <cstdint>

#include "tetrapal/formats/tga_reader.h"
#include "tetrapal/run/console.h"

namespace tetrapal {

// Shows the row counter and loads the next block (the first one after
// tga_open or tga_rewind). tga_ok on success.
inline tga_fault load_block(const console& con, tga_reader& reader)
{
    print_row_counter(con, reader.rows_left, reader.image_height);
    return tga_read_block(reader);
}

// The next source row, top row first, or null when none can be read.
inline const uint8_t* next_source_row(const console& con, tga_reader& reader)
{
    if (tga_block_due(reader)) print_row_counter(con, reader.rows_left, reader.image_height);
    return tga_next_row(reader);
}

}  // namespace tetrapal
