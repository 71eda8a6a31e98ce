// Targa unpacker: the pixel data read through one buffer of large blocks, run-length
// packets followed across row ends, each stored row handed out as blue-green-red.
#include "tetrapal/formats/tga_variants.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <new>
#include <utility>

#include "tetrapal/formats/tga_pixels.h"

namespace tetrapal {

// Takes over the file and map and sets every field to the state before stored row 0, then keeps
// that state as the rewind point. Nothing is read or sought here: need_seek_ makes the first
// fill() do it. value_ may hold old bytes, which does no harm because run_left_ is 0 and the next
// packet sets it.
tga_variant_fault tga_unpacker::start(std::FILE* file, const tga_variant& v, tga_color_map map)
{
    // The rows are handed out through this record alone: it must be one that
    // tga_check_header accepted.
    if (v.width == 0 || v.height == 0 || v.pixel_bytes != tga_stored_pixel_bytes(v.kind)) {
        return tga_variant_fault::no_pixels;
    }
    // A second start() reuses the buffer, whose size does not depend on the image.
    if (!buf_) {
        buf_.reset(new (std::nothrow) uint8_t[buffer_bytes]);
        if (!buf_) return tga_variant_fault::no_memory;
    }
    file_ = file;
    variant_ = v;
    map_ = std::move(map);
    buf_offset_ = v.data_start;
    buf_pos_ = 0;
    buf_end_ = 0;
    need_seek_ = true;
    read_failed_ = false;
    seek_failed_ = false;
    row_ = 0;
    run_left_ = 0;
    in_run_ = false;
    fault_ = tga_variant_fault::ok;
    // Must come after the fields above are set, since checkpoint() copies them.
    start_ = checkpoint();
    return tga_variant_fault::ok;
}

// Latches the fault, so that unpack_row refuses further rows until restore() or start() clears it.
tga_variant_fault tga_unpacker::fail(tga_variant_fault f)
{
    fault_ = f;
    return f;
}

// Callers here ask for one count byte or one pixel, at most 4 bytes, so after the move to the
// front there is always room to read more.
bool tga_unpacker::fill(uint32_t wanted)
{
    if (buf_end_ - buf_pos_ >= wanted) return true;
    // Keep the bytes not yet taken, at the front.
    const uint32_t kept = buf_end_ - buf_pos_;
    std::memmove(buf_.get(), buf_.get() + buf_pos_, kept);
    buf_offset_ += buf_pos_;
    buf_pos_ = 0;
    buf_end_ = kept;
    if (need_seek_) {
        const int64_t at = buf_offset_ + buf_end_;
        // fseek takes a long, which is 32 bits on some platforms, so a larger offset is refused
        // rather than cut short.
        if (at > LONG_MAX || std::fseek(file_, static_cast<long>(at), SEEK_SET) != 0) {
            seek_failed_ = true;
            return false;
        }
        // From here the file position stays at buf_offset_ + buf_end_, and later fills read on
        // without seeking.
        need_seek_ = false;
    }
    // A short read is not yet the end; only a read of 0 bytes stops the loop, and ferror tells an
    // error from the end of the file.
    while (buf_end_ - buf_pos_ < wanted) {
        const std::size_t n = std::fread(buf_.get() + buf_end_, 1, buffer_bytes - buf_end_, file_);
        buf_end_ += static_cast<uint32_t>(n);
        if (n == 0) {
            read_failed_ = std::ferror(file_) != 0;
            return false;
        }
    }
    return true;
}

tga_variant_fault tga_unpacker::ends_here() const
{
    if (seek_failed_) return tga_variant_fault::seek_failed;
    return read_failed_ ? tga_variant_fault::read_error : tga_variant_fault::data_ends;
}

// Converts as many whole pixels as are buffered in one call and refills only when not even one is
// left. With 3-byte pixels a full buffer of 65536 bytes gives 21845 pixels and leaves 1 byte,
// which fill() keeps as the start of the next pixel.
tga_variant_fault tga_unpacker::take_pixels(uint8_t* out, uint32_t count)
{
    const uint32_t size = variant_.pixel_bytes;
    while (count > 0) {
        uint32_t ready = (buf_end_ - buf_pos_) / size;
        if (ready == 0) {
            if (!fill(size)) return ends_here();
            ready = (buf_end_ - buf_pos_) / size;
        }
        const uint32_t n = std::min(ready, count);
        if (!tga_convert_pixels(variant_.kind, buf_.get() + buf_pos_, out, n, map_)) {
            return tga_variant_fault::index_outside_map;
        }
        buf_pos_ += n * size;
        out += std::size_t{n} * 3;
        count -= n;
    }
    return tga_variant_fault::ok;
}

// On a fault the row may be partly written and row_ does not advance. Asking for a row after the
// last returns no_such_row without latching it.
tga_variant_fault tga_unpacker::unpack_row(uint8_t* row)
{
    if (fault_ != tga_variant_fault::ok) return fault_;
    if (!buf_ || row_ >= variant_.height) return tga_variant_fault::no_such_row;
    const uint32_t width = variant_.width;
    if (!variant_.run_length) {
        const tga_variant_fault f = take_pixels(row, width);
        if (f != tga_variant_fault::ok) return fail(f);
    } else {
        // A packet is a count byte c (c & 0x7f: one less than its pixels) followed by
        // one pixel to repeat (c & 0x80 set) or by that many raw pixels. A packet may
        // end in a later row than it began.
        uint8_t* out = row;
        uint32_t x = 0;
        while (x < width) {
            if (run_left_ == 0) {
                if (!fill(1)) return fail(ends_here());
                const uint8_t count = buf_[buf_pos_++];
                // Count byte 0x83 gives 3 + 1 = 4 pixels to repeat; 0xff gives 128, the most,
                // which still fits run_left_.
                run_left_ = static_cast<uint8_t>((count & 0x7f) + 1);
                in_run_ = (count & 0x80) != 0;
                if (in_run_) {
                    // The repeated pixel is converted once into value_, which checkpoints also
                    // carry, so a run can resume in a later row without reading the file.
                    const tga_variant_fault f = take_pixels(value_, 1);
                    if (f != tga_variant_fault::ok) return fail(f);
                }
            }
            // Stops at the row end: with width 10, x = 8 and 4 pixels left, 2 go here and 2 stay
            // in run_left_ for the next row.
            const uint32_t n = std::min<uint32_t>(run_left_, width - x);
            if (in_run_) {
                for (uint32_t i = 0; i < n; ++i, out += 3) {
                    out[0] = value_[0];
                    out[1] = value_[1];
                    out[2] = value_[2];
                }
            } else {
                const tga_variant_fault f = take_pixels(out, n);
                if (f != tga_variant_fault::ok) return fail(f);
                out += std::size_t{n} * 3;
            }
            run_left_ = static_cast<uint8_t>(run_left_ - n);
            x += n;
        }
    }
    if (variant_.right_to_left) {
        // Stored right to left: the first stored pixel is the rightmost.
        for (uint32_t a = 0, b = width - 1; a < b; ++a, --b) {
            // Swaps whole 3-byte pixels from both ends inwards; with width 5, pixels 0 and 4, then
            // 1 and 3, and the middle one stays.
            std::swap_ranges(row + std::size_t{a} * 3, row + std::size_t{a} * 3 + 3,
                             row + std::size_t{b} * 3);
        }
    }
    ++row_;
    // The last row is already complete in the caller's buffer when this fault is returned.
    if (row_ == variant_.height && run_left_ != 0) return fail(tga_variant_fault::run_past_image);
    return tga_variant_fault::ok;
}

tga_variant_fault tga_unpacker::skip_rows(uint32_t count, uint8_t* scratch_row)
{
    for (uint32_t i = 0; i < count; ++i) {
        const tga_variant_fault f = unpack_row(scratch_row);
        if (f != tga_variant_fault::ok) return f;
    }
    return tga_variant_fault::ok;
}

tga_checkpoint tga_unpacker::checkpoint() const
{
    tga_checkpoint c;
    // The position of the next byte to take, not of the file, which is usually further on because
    // of buffering.
    c.offset = buf_offset_ + buf_pos_;
    c.row = row_;
    c.run_left = run_left_;
    c.in_run = in_run_;
    std::memcpy(c.value, value_, sizeof c.value);
    return c;
}

tga_checkpoint tga_unpacker::stored_row_checkpoint(uint32_t row) const
{
    tga_checkpoint c;
    // Widened to 64 bits before multiplying, as large images pass 32 bits. With width 100 and
    // 3-byte pixels, row 5 lies 1500 bytes after data_start.
    c.offset = variant_.data_start + int64_t{row} * variant_.width * variant_.pixel_bytes;
    c.row = row;
    return c;
}

tga_variant_fault tga_unpacker::restore(const tga_checkpoint& c)
{
    // A refused checkpoint changes nothing, not even a latched fault. A default checkpoint has
    // offset -1 and is refused here. A row equal to the height is accepted: it is the state after
    // the last row.
    if (!buf_ || c.offset < variant_.data_start || c.row > variant_.height || c.run_left > 128 ||
        (c.run_left != 0 && !variant_.run_length)) {
        return tga_variant_fault::no_such_row;
    }
    // An offset equal to the buffer's end also counts, as the next fill() continues exactly there.
    if (c.offset >= buf_offset_ && c.offset <= buf_offset_ + buf_end_) {
        // Still buffered: no seek, no read.
        buf_pos_ = static_cast<uint32_t>(c.offset - buf_offset_);
    } else {
        buf_offset_ = c.offset;
        buf_pos_ = 0;
        buf_end_ = 0;
        need_seek_ = true;
    }
    row_ = c.row;
    run_left_ = c.run_left;
    in_run_ = c.in_run;
    std::memcpy(value_, c.value, sizeof value_);
    read_failed_ = false;
    seek_failed_ = false;
    fault_ = tga_variant_fault::ok;
    return tga_variant_fault::ok;
}

}  // namespace tetrapal
