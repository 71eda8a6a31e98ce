// GIF writer: signature, screen descriptor, colour table, image descriptor,
// then the encoder's data, the block terminator and the trailer.
#include "tetrapal/shell/gif_writer.h"

#include <array>
#include <memory>
#include <new>

#include "tetrapal/palette/palette_output.h"
#include "tetrapal/shell/conversion_pass.h"
#include "tetrapal/shell/conversion_run.h"
#include "tetrapal/shell/lzw_encoder.h"

namespace tetrapal {

std::FILE* gif_file = nullptr;

namespace {

void put16(uint8_t* p, int16_t v)
{
    const auto u = static_cast<uint16_t>(v);
    p[0] = static_cast<uint8_t>(u & 0xFF);
    p[1] = static_cast<uint8_t>(u >> 8);
}

// The image data: each row of indices from the conversion pass pushed into
// the encoder. A row that cannot be read or converted stops the encoding at
// once, without its final codes and without writing what its buffers hold.
void encode_rows(int16_t width, int16_t height, int16_t first_bits)
{
    const std::unique_ptr<lzw_state> s(new (std::nothrow) lzw_state);
    if (!s || width <= 0 || height <= 0) {
        conv_error = true;
        return;
    }
    lzw_start(*s, first_bits);
    for (int16_t y = 0; y < height; ++y) {
        const uint8_t* row = next_index_row();
        if (row == nullptr) {
            conv_error = true;
            return;
        }
        lzw_put_row(*s, row, width);
    }
    lzw_finish(*s);
}

}  // namespace

bool gif_put(const uint8_t* bytes, std::size_t n)
{
    if (std::fwrite(bytes, 1, n, gif_file) != n) {
        conv_error = true;
        return false;
    }
    return true;
}

void gif_write(int16_t width, int16_t height, uint8_t background, int16_t bits)
{
    // A colour table holds at most the 256 entries of the palette.
    if (bits < 1 || bits > 8) {
        conv_error = true;
        return;
    }
    const int16_t code_size = bits < 2 ? int16_t{2} : bits;
    const uint8_t table_bits = static_cast<uint8_t>(bits - 1);

    const uint8_t signature[6] = {'G', 'I', 'F', '8', '7', 'a'};
    if (!gif_put(signature, sizeof signature)) return;

    uint8_t screen[7];
    put16(screen + 0, width);                              // logical screen width
    put16(screen + 2, height);                             // logical screen height
    screen[4] = static_cast<uint8_t>(0xF0 + table_bits);  // global table, 8-bit resolution
    screen[5] = background;                                // background colour index
    screen[6] = 0;                                         // pixel aspect ratio
    if (!gif_put(screen, sizeof screen)) return;

    // The first 2^bits entries of the palette, red, green, blue each.
    const std::size_t table_bytes = 3u * (std::size_t{1} << bits);
    if (!gif_put(palette.data(), table_bytes)) return;

    uint8_t image[11];
    image[0] = 0x2C;          // image separator
    put16(image + 1, 0);      // image left
    put16(image + 3, 0);      // image top
    put16(image + 5, width);  // image width
    put16(image + 7, height); // image height
    image[9] = table_bits;    // no local table, not interlaced
    image[10] = static_cast<uint8_t>(code_size);  // LZW minimum code size
    if (!gif_put(image, sizeof image)) return;

    encode_rows(width, height, static_cast<int16_t>(code_size + 1));

    // Written after a failed encoding too; the run deletes the file then.
    const uint8_t tail[2] = {0x00, 0x3B};  // block terminator, trailer
    gif_put(tail, sizeof tail);
}

}  // namespace tetrapal
