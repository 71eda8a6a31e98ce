// GIF writer: signature, screen descriptor, colour table, image descriptor,
// then the encoder's data, the block terminator and the trailer.
#include "tetrapal/formats/gif_writer.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstring>
#include <functional>
#include <new>
#include <system_error>

#include "tetrapal/formats/le_bytes.h"
#include "tetrapal/formats/lzw_encoder.h"

namespace tetrapal {

// The rows pushed, for the encoder on a second thread, so that encoding overlaps
// converting: the run's thread converts the rows (and prints the row counter, in
// order) and pushes them into a buffer of all the image's index rows (at most
// 1024 x 1024 bytes), and the encoder takes them out in the same order.
// `produced` counts the rows put in; it turns -1 when a row never came, and the
// encoder then stops without its final codes. Only the encoder writes to the
// sink until it has been joined.
//
// The encoder is the faster of the two, so it starts only once a third of the
// rows are in, and when it catches up it waits for a batch of rows:
// `encoder_wants` says up to which count, and the pushing side wakes it only once
// that count is reached. Each wake-up costs a system call and may put both
// threads on one processor for a while, so there are few.
struct row_frame {
    std::unique_ptr<uint8_t[]> rows;
    std::atomic<int32_t> produced{0};
    std::atomic<int32_t> encoder_wants{INT32_MAX};
};

gif_writer::gif_writer() = default;

gif_writer::~gif_writer()
{
    // A writer left without gif_finish still lets its thread end.
    if (encoder.joinable()) {
        frame->produced.store(-1);
        frame->produced.notify_one();
        encoder.join();
    }
}

namespace {

constexpr int32_t rows_per_wake = 64;

// Pictures of fewer pixels are encoded in turn: a second thread would cost
// more than it saves.
constexpr int32_t overlap_min_pixels = 65536;
// Only pictures of at most 1024 x 1024 are kept whole for the second thread.
constexpr int16_t overlap_max_side = 1024;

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
                // Up to a batch more rows; the pushing side wakes this thread once
                // they are there (or a row failed). Near the end the batch is
                // half the rows still to come, so that what is left to encode
                // once the last row is in is a row or two, not a batch.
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

// Sets the count of rows pushed and wakes the encoder when it has reached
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

bool put(gif_writer& w, const uint8_t* bytes, std::size_t n)
{
    if (!sink_put(w.sink, bytes, n)) {
        w.fault = true;
        return false;
    }
    return true;
}

}  // namespace

int16_t gif_start(gif_writer& w, std::FILE* file, const std::array<uint8_t, 768>& palette,
                  int16_t width, int16_t height, uint8_t background, int16_t bits)
{
    w.sink = byte_sink{file, false};
    w.width = width;
    w.height = height;
    w.rows_in = 0;
    // A colour table holds at most the 256 entries of the palette.
    if (bits < 1 || bits > 8) {
        w.fault = true;
        return 1;
    }
    const int16_t code_size = bits < 2 ? int16_t{2} : bits;
    const uint8_t table_bits = static_cast<uint8_t>(bits - 1);

    const uint8_t signature[6] = {'G', 'I', 'F', '8', '7', 'a'};
    if (!put(w, signature, sizeof signature)) return 1;

    uint8_t screen[7];
    put16(screen + 0, static_cast<uint16_t>(width));       // logical screen width
    put16(screen + 2, static_cast<uint16_t>(height));      // logical screen height
    screen[4] = static_cast<uint8_t>(0xF0 + table_bits);  // global table, 8-bit resolution
    screen[5] = background;                                // background colour index
    screen[6] = 0;                                         // pixel aspect ratio
    if (!put(w, screen, sizeof screen)) return 1;

    // The first 2^bits entries of the palette, red, green, blue each.
    const std::size_t table_bytes = 3u * (std::size_t{1} << bits);
    if (!put(w, palette.data(), table_bytes)) return 1;

    uint8_t image[11];
    image[0] = 0x2C;                                  // image separator
    put16(image + 1, 0);                              // image left
    put16(image + 3, 0);                              // image top
    put16(image + 5, static_cast<uint16_t>(width));   // image width
    put16(image + 7, static_cast<uint16_t>(height));  // image height
    image[9] = table_bits;                            // no local table, not interlaced
    image[10] = static_cast<uint8_t>(code_size);      // LZW minimum code size
    if (!put(w, image, sizeof image)) return 1;

    w.lzw.reset(new (std::nothrow) lzw_state);
    if (!w.lzw || width <= 0 || height <= 0) {
        // The image data cannot be written; the tail still ends the file.
        w.fault = true;
        return 0;
    }
    lzw_start(*w.lzw, static_cast<int16_t>(code_size + 1), w.sink);

    if (int32_t{width} * height >= overlap_min_pixels && width <= overlap_max_side &&
        height <= overlap_max_side) {
        w.frame.reset(new (std::nothrow) row_frame);
        if (w.frame) {
            w.frame->rows.reset(new (std::nothrow) uint8_t[static_cast<std::size_t>(height) *
                                                           static_cast<std::size_t>(width)]);
            if (!w.frame->rows) w.frame.reset();  // encoded in turn instead
        }
    }
    return 0;
}

void gif_put_row(gif_writer& w, const uint8_t* row)
{
    if (!w.lzw) return;  // no encoder: the writer has its fault already
    const int32_t y = w.rows_in;
    w.rows_in += 1;
    if (!w.frame) {
        lzw_put_row(*w.lzw, row, w.width);
        return;
    }
    if (y == w.height / 3 && !w.encoder.joinable()) {
        try {
            w.encoder = std::thread(encoder_thread, std::ref(*w.lzw), std::ref(*w.frame), w.width, w.height);
        } catch (const std::system_error&) {
            // No second thread: the rows kept so far, then the rest, in turn.
            for (int32_t k = 0; k < y; ++k) lzw_put_row(*w.lzw, frame_row(*w.frame, k, w.width), w.width);
            w.frame.reset();
            lzw_put_row(*w.lzw, row, w.width);
            return;
        }
    }
    std::memcpy(frame_row(*w.frame, y, w.width), row, static_cast<std::size_t>(w.width));
    publish(*w.frame, y + 1);
}

bool gif_finish(gif_writer& w, bool complete)
{
    if (!complete) w.fault = true;
    if (w.encoder.joinable()) {
        if (!complete) publish(*w.frame, -1);
        w.encoder.join();  // a complete image the thread has ended itself
    } else if (complete && w.lzw) {
        lzw_finish(*w.lzw);
    }
    // Written after a failed encoding too; the run deletes the file then.
    const uint8_t tail[2] = {0x00, 0x3B};  // block terminator, trailer
    put(w, tail, sizeof tail);
    if (w.sink.fault) w.fault = true;
    return !w.fault;
}

}  // namespace tetrapal
