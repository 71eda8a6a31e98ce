// In-process set-up of the bitmap writer, over a temporary output file, for the unit tests.
#pragma once

#include <cstdio>
#include <string>

#include "pictorn/pictorn.h"

namespace fixture {

// Sets the writer up as the driver does for a cx x cy image at `depth` (header and a
// colour table of copies of black written first), with the output in a temporary file.
inline void set_up_writer(uint16_t cx, uint16_t cy, uint16_t depth, bool interlaced) {
    pictorn::outfile.reset(std::tmpfile());
    pictorn::mask = static_cast<uint16_t>((1u << depth) - 1);
    pictorn::set_header(cx, cy, depth);
    pictorn::write_bmphead(pictorn::outfile.get());
    const std::array<uint8_t, 768> black{};
    pictorn::write_color_table(pictorn::outfile.get(), black.data(), depth, depth);
    pictorn::height = cy;
    pictorn::set_row_order(interlaced);
    pictorn::alloc_row_buffer();
    pictorn::prefill();
}

// The whole output file, once the rows still waiting are written.
inline std::string output_bytes() {
    pictorn::finish_rows();
    std::FILE* f = pictorn::outfile.get();
    std::fflush(f);
    long end = (std::fseek(f, 0, SEEK_END), std::ftell(f));
    std::string bytes(static_cast<std::size_t>(end), '\0');
    std::fseek(f, 0, SEEK_SET);
    std::size_t got = std::fread(bytes.data(), 1, bytes.size(), f);
    bytes.resize(got);
    return bytes;
}

}  // namespace fixture
