// GIF writer: a GIF87a file with a global colour table from `palette` and one
// image, not interlaced, whose pixels the LZW encoder produces.
#pragma once

#include <cstdint>
#include <cstdio>

namespace tetrapal {

// The output file, created by the driver; written by the writer and the encoder.
extern std::FILE* gif_file;

// Writes the whole file: header, colour table of 2^bits entries, image
// descriptor, encoded data, terminator and trailer. Failures set conv_error.
void gif_write(int16_t width, int16_t height, uint8_t background, int16_t bits);

// Writes n bytes to gif_file; sets conv_error and returns false when fewer
// bytes were written.
bool gif_put(const uint8_t* bytes, std::size_t n);

}  // namespace tetrapal
