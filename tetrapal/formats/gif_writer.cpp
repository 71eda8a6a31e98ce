// GIF writer: signature, screen descriptor, colour table, image descriptor,
// then the encoder's data, the block terminator and the trailer.
#include "tetrapal/formats/gif_writer.h"

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstring>
#include <functional>
#include <new>
#include <system_error>

#include "common/le_bytes.h"
#include "tetrapal/formats/lzw_encoder.h"

namespace tetrapal {

using common::put16;

// The rows pushed, for the encoder on a second thread, so that encoding overlaps
// converting: the run's thread converts the rows (and prints the row counter, in
// order) and pushes them into a window of the last `window_rows` index rows (row
// y in place y mod window_rows), and the encoder takes them out in the same
// order. `produced` counts the rows put in; it turns -1 when a row never came,
// and the encoder then stops without its final codes. `consumed` counts the
// rows the encoder is done with: a row's place is used again only after that.
// Only the encoder writes to the sink until it has been joined.
//
// The encoder is the faster of the two, so it starts only once some rows are in,
// and when it catches up it waits for a batch of rows: `encoder_wants` says up to
// which count, and the pushing side wakes it only once that count is reached.
// When the window is full the pushing side waits the same way for a batch of
// places (`pusher_wants`). Each wake-up costs a system call and may put both
// threads on one processor for a while, so there are few.
struct row_frame {
    std::unique_ptr<uint8_t[]> rows;
    int32_t window_rows = 0;
    int32_t batch = 0;  // rows a waiting side waits for
    std::atomic<int32_t> produced{0};
    std::atomic<int32_t> encoder_wants{INT32_MAX};
    std::atomic<int32_t> consumed{0};
    std::atomic<int32_t> pusher_wants{INT32_MAX};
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

// Pictures of fewer pixels are encoded in turn: a second thread would cost
// more than it saves.
constexpr int32_t overlap_min_pixels = 65536;
// The window: about this many bytes of rows, and between these many rows.
constexpr std::size_t window_bytes = std::size_t{4} << 20;
constexpr int32_t min_window_rows = 16;
constexpr int32_t max_window_rows = 256;
constexpr int32_t max_batch = 64;

uint8_t* frame_row(row_frame& frame, int32_t y, int32_t width)
{
    return frame.rows.get() +
           static_cast<std::size_t>(y % frame.window_rows) * static_cast<std::size_t>(width);
}

// Sets a count the other side may wait on (through `wants`) and wakes it when it
// has reached what that side waits for (once: the wish is cleared with the
// wake-up). Cleared only if it is still this wish: a new one the other side made
// in the meantime it checks against the count itself before it waits.
void publish(std::atomic<int32_t>& count, std::atomic<int32_t>& wants, int32_t value)
{
    count.store(value);
    int32_t wish = wants.load();
    if (value < 0) {
        count.notify_one();
    } else if (value >= wish && wants.compare_exchange_strong(wish, INT32_MAX)) {
        count.notify_one();
    }
}

// Waits until `count` reaches `target` (or turns negative); its last value.
int32_t wait_for(std::atomic<int32_t>& count, std::atomic<int32_t>& wants, int32_t target)
{
    int32_t have = count.load();
    if (have < 0 || have >= target) return have;
    wants.store(target);
    have = count.load();
    while (have >= 0 && have < target) {
        count.wait(have);
        have = count.load();
    }
    wants.store(INT32_MAX);
    return have;
}

// A new thread stays for tens of milliseconds on the processor of the thread that
// made it, taking turns with it there. So the encoder, at its start, asks for
// every processor but the converting thread's one (`converter_cpu`), which moves
// it at once, and then gives back its whole set, free to go anywhere later. With
// one processor to run on there is nothing to ask for.
void leave_converters_processor(int converter_cpu)
{
    cpu_set_t all;
    CPU_ZERO(&all);
    if (converter_cpu < 0 || sched_getaffinity(0, sizeof all, &all) != 0) return;
    const auto cpu = static_cast<std::size_t>(converter_cpu);
    if (CPU_COUNT(&all) < 2 || !CPU_ISSET(cpu, &all)) return;
    cpu_set_t others = all;
    CPU_CLR(cpu, &others);
    if (sched_setaffinity(0, sizeof others, &others) == 0) {
        static_cast<void>(sched_setaffinity(0, sizeof all, &all));
    }
}

void encoder_thread(lzw_state& s, row_frame& frame, int32_t width, int32_t height, int converter_cpu)
{
    leave_converters_processor(converter_cpu);
    int32_t have = 0;
    for (int32_t y = 0; y < height; ++y) {
        if (have <= y) {
            // Up to a batch more rows; near the end the batch is half the rows
            // still to come, so that what is left to encode once the last row is
            // in is a row or two, not a batch.
            const int32_t target = y + std::clamp<int32_t>((height - y) / 2, 1, frame.batch);
            have = wait_for(frame.produced, frame.encoder_wants, target);
            if (have < 0) return;
        }
        lzw_put_row(s, frame_row(frame, y, width), width);
        publish(frame.consumed, frame.pusher_wants, y + 1);
    }
    lzw_finish(s);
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
                  int32_t width, int32_t height, uint8_t background, int16_t bits)
{
    w.sink = byte_sink{file, false, 0};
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
        w.lzw.reset();
        w.fault = true;
        return 0;
    }
    lzw_start(*w.lzw, static_cast<int16_t>(code_size + 1), w.sink);

    if (int64_t{width} * height >= overlap_min_pixels) {
        w.frame.reset(new (std::nothrow) row_frame);
        if (w.frame) {
            const auto fit = static_cast<int32_t>(std::min<std::size_t>(window_bytes / static_cast<std::size_t>(width),
                                                                        max_window_rows));
            w.frame->window_rows = std::clamp<int32_t>(fit, min_window_rows, max_window_rows);
            w.frame->batch = std::min(max_batch, w.frame->window_rows / 4);
            w.frame->rows.reset(new (std::nothrow) uint8_t[static_cast<std::size_t>(w.frame->window_rows) *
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
    row_frame& frame = *w.frame;
    // The encoder starts once a third of the rows, or half a window, are in.
    if (y == std::min(w.height / 3, frame.window_rows / 2) && !w.encoder.joinable()) {
        try {
            w.encoder = std::thread(encoder_thread, std::ref(*w.lzw), std::ref(frame), w.width, w.height,
                                    sched_getcpu());
        } catch (const std::system_error&) {
            // No second thread: the rows kept so far, then the rest, in turn.
            for (int32_t k = 0; k < y; ++k) lzw_put_row(*w.lzw, frame_row(frame, k, w.width), w.width);
            w.frame.reset();
            lzw_put_row(*w.lzw, row, w.width);
            return;
        }
    }
    // Row y takes the place of row y - window_rows: wait until the encoder is
    // done with that one, and then with a batch more.
    if (y >= frame.window_rows && frame.consumed.load() <= y - frame.window_rows) {
        wait_for(frame.consumed, frame.pusher_wants, std::min(y - frame.window_rows + frame.batch, w.height));
    }
    std::memcpy(frame_row(frame, y, w.width), row, static_cast<std::size_t>(w.width));
    publish(frame.produced, frame.encoder_wants, y + 1);
}

bool gif_finish(gif_writer& w, bool complete)
{
    if (!complete) w.fault = true;
    if (w.encoder.joinable()) {
        if (!complete) publish(w.frame->produced, w.frame->encoder_wants, -1);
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
