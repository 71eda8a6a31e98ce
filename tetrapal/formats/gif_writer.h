// GIF writer: a GIF87a file with a global colour table and one image, not
// interlaced, whose rows of palette indices the run pushes in one at a time and
// the LZW encoder compresses, on a second thread for larger pictures.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <thread>

#include "tetrapal/formats/byte_sink.h"

namespace tetrapal {

struct lzw_state;
struct row_frame;

// One GIF being written. The writer owns its sink (the output file, not
// closed here) and its fault: a short write, no memory, or a row that never came.
struct gif_writer {
    gif_writer();
    ~gif_writer();
    gif_writer(const gif_writer&) = delete;
    gif_writer& operator=(const gif_writer&) = delete;

    byte_sink sink;
    bool fault = false;  // any failure of the writing, the sink's included
    int32_t width = 0;   // 1..65535
    int32_t height = 0;  // 1..65535
    int32_t rows_in = 0;  // rows pushed so far
    std::unique_ptr<lzw_state> lzw;
    // Larger pictures: a window of the rows pushed, for the encoder thread.
    std::unique_ptr<row_frame> frame;
    std::thread encoder;
};

// Writes the signature, the screen descriptor, the colour table (the first
// 2^bits entries of `palette`, red, green, blue each) and the image descriptor to
// `file`, and sets up the encoder. 0 on success; nonzero with the fault set
// when a write fell short, bits lies outside 1..8 or memory is short: nothing
// more may be written then.
int16_t gif_start(gif_writer& w, std::FILE* file, const std::array<uint8_t, 768>& palette,
                  int32_t width, int32_t height, uint8_t background, int16_t bits);

// True when the writer encodes the rows pushed: false after gif_start found no
// memory for the encoder (gif_finish then only ends the file).
inline bool gif_takes_rows(const gif_writer& w)
{
    return w.lzw != nullptr;
}

// Hands the writer the next row of `width` palette indices.
void gif_put_row(gif_writer& w, const uint8_t* row);

// Ends the image. With every row pushed (`complete`) the code stream is ended
// and written; otherwise the encoding stops without its final codes and the
// fault is set. The block terminator and the trailer are written in both
// cases. False when the writer has a fault.
bool gif_finish(gif_writer& w, bool complete);

}  // namespace tetrapal
