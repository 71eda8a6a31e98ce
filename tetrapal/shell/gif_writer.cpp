// GIF writer: signature, screen descriptor, colour table, image descriptor,
// then the encoder's data, the block terminator and the trailer.
#include "tetrapal/shell/gif_writer.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <climits>
#include <cstring>
#include <functional>
#include <memory>
#include <new>
#include <system_error>
#include <thread>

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

// Rows `from` to height - 1 of indices from the conversion pass pushed into the
// encoder, one after the other in this thread. False when a row could not be
// read or converted.
bool encode_in_turn(lzw_state& s, int16_t width, int32_t from, int16_t height)
{
    for (int32_t y = from; y < height; ++y) {
        const uint8_t* row = next_index_row();
        if (row == nullptr) return false;
        lzw_put_row(s, row, width);
    }
    return true;
}

// The same with the encoder on a second thread, so that encoding overlaps
// converting: this thread converts the rows (and prints the reader's row
// counter, in order) into a buffer of all the image's index rows (at most
// 1024 x 1024 bytes), and the encoder takes them out in the same order.
// `produced` counts the rows put in; it turns -1 when a row could not be read
// or converted, and the encoder then stops without its final codes. Only the
// encoder writes to the file (and sets conv_error on a short write) until it
// has been joined.
//
// The encoder is the faster of the two, so it starts only once a third of the
// rows are converted, and when it catches up it waits for a batch of rows:
// `encoder_wants` says up to which count, and the converter wakes it only once
// that count is reached. Each wake-up costs the converter a system call and
// may put both threads on one processor for a while, so there are few.
constexpr int32_t rows_per_wake = 64;

struct row_frame {
    std::unique_ptr<uint8_t[]> rows;
    std::atomic<int32_t> produced{0};
    std::atomic<int32_t> encoder_wants{INT32_MAX};
};

uint8_t* frame_row(row_frame& frame, int32_t y, int16_t width)
{
    return frame.rows.get() + static_cast<std::size_t>(y) * static_cast<std::size_t>(width);
}

void encoder_thread(lzw_state& s, row_frame& frame, int16_t width, int16_t height)
{
    int32_t have = 0;
    for (int32_t y = 0; y < height; ++y) {
        if (have <= y) {
            have = frame.produced.load();
            if (have >= 0 && have <= y) {
                // Up to a batch more rows; the converter wakes this thread once
                // they are there (or a row failed). Near the end the batch is
                // half the rows still to come, so that what is left to encode
                // once the last row is converted is a row or two, not a batch.
                const int32_t target = y + std::clamp<int32_t>((height - y) / 2, 1, rows_per_wake);
                frame.encoder_wants.store(target);
                have = frame.produced.load();
                while (have >= 0 && have < target) {
                    frame.produced.wait(have);
                    have = frame.produced.load();
                }
                frame.encoder_wants.store(INT32_MAX);
            }
            if (have < 0) return;
        }
        lzw_put_row(s, frame_row(frame, y, width), width);
    }
    lzw_finish(s);
}

// Sets the count of rows converted and wakes the encoder when it has reached
// what the encoder waits for (once: the wish is cleared with the wake-up).
void publish(row_frame& frame, int32_t value)
{
    frame.produced.store(value);
    int32_t wants = frame.encoder_wants.load();
    if (value < 0) {
        frame.produced.notify_one();
    } else if (value >= wants && frame.encoder_wants.compare_exchange_strong(wants, INT32_MAX)) {
        // Cleared only if it is still this wish: a new one the encoder made in
        // the meantime it checks against the count itself before it waits.
        frame.produced.notify_one();
    }
}

// 0: encoded (the row failure recorded in `converted`); 1: no buffer or second
// thread could be had, nothing done.
int16_t encode_overlapped(lzw_state& s, int16_t width, int16_t height, bool& converted)
{
    row_frame frame;
    frame.rows.reset(new (std::nothrow) uint8_t[static_cast<std::size_t>(height) * static_cast<std::size_t>(width)]);
    if (!frame.rows) return 1;
    converted = true;
    const int32_t start_at = height / 3;
    std::thread encoder;
    for (int32_t y = 0; y < height; ++y) {
        if (y == start_at) {
            try {
                encoder = std::thread(encoder_thread, std::ref(s), std::ref(frame), width, height);
            } catch (const std::system_error&) {
                break;
            }
        }
        const uint8_t* row = next_index_row();
        if (row == nullptr) {
            converted = false;
            publish(frame, -1);
            break;
        }
        std::memcpy(frame_row(frame, y, width), row, static_cast<std::size_t>(width));
        publish(frame, y + 1);
    }
    if (encoder.joinable()) {
        encoder.join();
        return 0;
    }
    if (!converted) return 0;  // failed before the encoder started: nothing to encode
    // No second thread: the rows converted so far, then the rest, in turn.
    const int32_t done = frame.produced.load();
    for (int32_t y = 0; y < done; ++y) lzw_put_row(s, frame_row(frame, y, width), width);
    converted = encode_in_turn(s, width, done, height);
    if (converted) lzw_finish(s);
    return 0;
}

// Pictures of fewer pixels are encoded in turn: a second thread would cost
// more than it saves.
constexpr int32_t overlap_min_pixels = 65536;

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
    // Only pictures the pass can convert whole: the buffer then holds at most
    // 1024 x 1024 bytes.
    if (int32_t{width} * height >= overlap_min_pixels && width <= max_conv_width && height <= max_conv_rows) {
        bool converted = false;
        if (encode_overlapped(*s, width, height, converted) == 0) {
            if (!converted) conv_error = true;
            return;
        }
    }
    if (!encode_in_turn(*s, width, 0, height)) {
        conv_error = true;
        return;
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
