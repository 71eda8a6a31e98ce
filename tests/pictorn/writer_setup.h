// In-process set-up of the bitmap writer, over a temporary output file, for the unit tests.
#pragma once

#include <array>
#include <cstdio>
#include <string>

#include "pictorn/bitmap_writer.h"

namespace fixture {

// Sets `w` up as the driver does for a cx x cy image at `depth` (header and a colour
// table of copies of black written first), with the output in a temporary file.
inline void set_up_writer(pictorn::bitmap_writer& w, uint16_t cx, uint16_t cy, uint16_t depth, bool interlaced) {
    w.out.reset(std::tmpfile());
    w.set_header(cx, cy, depth);
    w.write_bmphead();
    const std::array<uint8_t, 768> black{};
    w.write_color_table(black.data(), depth);
    w.set_row_order(cy, interlaced);
    w.alloc_row_buffer();
    w.prefill();
}

// The whole output file, once the rows still waiting are written.
inline std::string output_bytes(pictorn::bitmap_writer& w) {
    w.finish_rows();
    std::FILE* f = w.out.get();
    std::fflush(f);
    long end = (std::fseek(f, 0, SEEK_END), std::ftell(f));
    std::string bytes(static_cast<std::size_t>(end), '\0');
    std::fseek(f, 0, SEEK_SET);
    std::size_t got = std::fread(bytes.data(), 1, bytes.size(), f);
    bytes.resize(got);
    return bytes;
}

}  // namespace fixture
