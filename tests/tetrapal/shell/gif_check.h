// Cross-check of written GIF files with giflib's decoder.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tga_fixture.h"

namespace tetrafix {

struct decoded_gif {
    bool ok = false;
    std::string error;
    int width = 0;
    int height = 0;
    int image_count = 0;
    std::vector<uint8_t> colors;  // global colour table, R, G, B per entry
    std::vector<uint8_t> pixels;  // first image, row by row
};

// True when the tests were built with giflib.
bool have_giflib();

// Decodes GIF bytes with giflib's DGifSlurp.
decoded_gif giflib_decode(const std::string& gif);

// Decodes `gif` with giflib and checks that it holds one image whose indices
// are the reference's rows and whose colour table is the first 2^bits entries
// of the reference palette. Without giflib: fails under CI, skips otherwise.
void expect_giflib_matches(const std::string& gif, const reference& ref);

}  // namespace tetrafix
