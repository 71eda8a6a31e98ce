// What the end-to-end runs of tetrapal share: the console texts, the row counter,
// and reference conversions of Targa bytes in this process.
#pragma once

#include <string>
#include <vector>

#include "tga_fixture.h"

namespace tetrafix {

extern const std::string banner;
extern const std::string usage;

// The end of a run over the default lattice palette: its report of tetrahedrons.
extern const std::string lattice_done;

// The row counter of one pass over `height` rows of `width` pixels: one "%3d"
// and three backspaces per block load.
std::string counter(int width, int height);

// The reference conversion of Targa bytes in this process.
reference reference_of(const std::string& tga, const std::vector<std::string>& switches);

// The global colour table of a GIF file written by tetrapal (2^bits entries).
std::string gif_color_table(const std::string& gif);

}  // namespace tetrafix
