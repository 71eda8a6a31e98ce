// The bitmap writer: header and colour table written field by field, the pixel area
// pre-filled, then every completed row written at its place, in any pass order.
#include "pictorn/bitmap_writer.h"

#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <new>

#include "common/le_bytes.h"

namespace pictorn {

namespace {

constexpr uint32_t rowblock_bytes = 262144;

// Writes `size` bytes at file position `pos` of `fd` with one positioned write (more
// after an interrupted or partial one), leaving the file's own position alone; false on
// an error.
bool write_at(int fd, const uint8_t* bytes, std::size_t size, uint64_t pos) {
    while (size > 0) {
        const ssize_t n = pwrite(fd, bytes, size, static_cast<off_t>(pos));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            if (n == 0) errno = 0;  // nothing written, and no reason given
            return false;
        }
        bytes += n;
        size -= static_cast<std::size_t>(n);
        pos += static_cast<uint64_t>(n);
    }
    return true;
}

}  // namespace

uint32_t row_size(uint16_t cx, uint16_t depth) {
    uint32_t bits = static_cast<uint32_t>(cx) * depth;
    return (bits + 31) / 32 * 4;
}

uint16_t output_depth(uint16_t gif_bits) {
    if (gif_bits <= 1) return 1;
    if (gif_bits <= 4) return 4;
    return 8;
}

std::array<uint8_t, 768> grey_ramp(uint16_t gif_bits) {
    std::array<uint8_t, 768> table{};
    const uint32_t last = (1u << gif_bits) - 1;
    for (uint32_t i = 0; i <= last; ++i) {
        uint8_t level = static_cast<uint8_t>(i * 255 / last);
        table[3 * i] = level;
        table[3 * i + 1] = level;
        table[3 * i + 2] = level;
    }
    return table;
}

void bitmap_writer::set_header(uint16_t cx, uint16_t cy, uint16_t depth) {
    bmphead = BITMAPFILEHEADER{};
    bmphead.bmp.cx = cx;
    bmphead.bmp.cy = cy;
    bmphead.bmp.cBitCount = depth;
    bmphead.offBits = bmphead_size + rgb_size * (1u << depth);
    bmphead.cbSize = bmphead.offBits + row_size(cx, depth) * cy;
    mask = static_cast<uint16_t>((1u << depth) - 1);
}

uint32_t bitmap_writer::write_bmphead() {
    std::array<uint8_t, bmphead_size> bytes{};
    uint8_t* const b = bytes.data();
    common::put16(b + 0, bmphead.usType);                           // usType      16 bits
    common::put32(b + 2, bmphead.cbSize);                           // cbSize      32 bits
    common::put16(b + 6, static_cast<uint16_t>(bmphead.xHotspot));  // xHotspot    16 bits
    common::put16(b + 8, static_cast<uint16_t>(bmphead.yHotspot));  // yHotspot    16 bits
    common::put32(b + 10, bmphead.offBits);                         // offBits     32 bits
    common::put32(b + 14, bmphead.bmp.cbFix);                       // cbFix       32 bits
    common::put16(b + 18, bmphead.bmp.cx);                          // cx          16 bits
    common::put16(b + 20, bmphead.bmp.cy);                          // cy          16 bits
    common::put16(b + 22, bmphead.bmp.cPlanes);                     // cPlanes     16 bits
    common::put16(b + 24, bmphead.bmp.cBitCount);                   // cBitCount   16 bits
    return static_cast<uint32_t>(std::fwrite(b, 1, bytes.size(), out.get()));
}

uint32_t bitmap_writer::write_color_table(const uint8_t* gif_table, uint16_t gif_bits) {
    const uint32_t colors = 1u << gif_bits;
    const uint32_t entries = 1u << bmphead.bmp.cBitCount;
    // Entries beyond the GIF's colours are copies of entry 0.
    std::array<uint8_t, 3 * 256> bytes{};
    for (uint32_t i = 0; i < entries; ++i) {
        const uint8_t* gif_entry = gif_table + 3 * (i < colors ? i : 0);
        const RGB entry{gif_entry[2], gif_entry[1], gif_entry[0]};
        bytes[3 * i] = entry.bBlue;        // bBlue    8 bits
        bytes[3 * i + 1] = entry.bGreen;   // bGreen   8 bits
        bytes[3 * i + 2] = entry.bRed;     // bRed     8 bits
    }
    return static_cast<uint32_t>(std::fwrite(bytes.data(), 1, rgb_size * entries, out.get()));
}

void bitmap_writer::set_row_order(uint16_t rows, bool interlaced) {
    height = rows;
    const int16_t* table = lineinc[interlaced ? 1 : 0];
    cur_y = static_cast<uint32_t>(table[0]);
    lineincptr = &table[1];
    // An image without pixels has no row to fill: every pixel would be dropped.
    if (height == 0 || bmphead.bmp.cx == 0) lineincptr = &not_interleaved[3];
}

bool bitmap_writer::alloc_row_buffer() {
    const uint32_t row = row_size(bmphead.bmp.cx, bmphead.bmp.cBitCount);
    rowblock_capacity = row == 0 ? 0 : (rowblock_bytes / row > 0 ? rowblock_bytes / row : 1);
    try {
        image.assign(row, 0);
        rowblock.assign(static_cast<std::size_t>(rowblock_capacity) * row, 0);
    } catch (const std::bad_alloc&) {
        return false;
    }
    imageptr = image.data();
    mychar = 0;
    cur_x = 0;
    rowblock_rows = 0;
    return true;
}

bool bitmap_writer::begin() {
    const long at = std::ftell(out.get());
    // Every file position of the bitmap must fit 32 bits.
    if (at >= 0 && static_cast<uint64_t>(at) + bmphead.cbSize > UINT32_MAX) errno = EFBIG;
    if (at < 0 || static_cast<uint64_t>(at) + bmphead.cbSize > UINT32_MAX) {
        fail();
        return false;
    }
    start = static_cast<uint32_t>(at);
    return true;
}

void bitmap_writer::prefill() {
    std::FILE* f = out.get();
    const long at = std::ftell(f);
    const uint32_t bytes = height > 1 ? (height - 1u) * static_cast<uint32_t>(image.size()) : 0;
    // The pre-filled rows are zero bytes: a file extended past its end reads as zeros
    // there, so only their last byte is written.
    if (at < 0 || (bytes > 0 && (std::fseek(f, at + static_cast<long>(bytes) - 1, SEEK_SET) != 0 ||
                                    std::fputc(0, f) == EOF))) {
        fail();
        return;
    }
    const long end = std::ftell(f);
    if (end < 0) {
        fail();
        return;
    }
    firstline = static_cast<uint32_t>(end);
}

// Every row lies below the end of row 0, the end of the pixel area, and the rows come
// from there downward in each pass: the room below is taken in pieces that double, so
// that rows are written into room already taken, in few pieces, and the room taken is at
// most twice what the rows written so far span (a small GIF that names a huge image takes
// no more disk than before, its rows never reached staying holes). A file system that
// holds back the choice of room until data go to the disk would otherwise make it for
// the whole bitmap when the finished file replaces its destination. Where the file
// system cannot take room so, nothing changes.
void bitmap_writer::reserve_room(uint32_t pos) {
    const uint64_t top = uint64_t{firstline} + image.size();
    if (reserved_from == 0) reserved_from = top;
    if (pos >= reserved_from) return;
    const uint64_t span = top - pos;
    const uint64_t from = top > 2 * span ? top - 2 * span : 0;
    const uint64_t bottom = from > firstline_area_start() ? from : firstline_area_start();
    (void)fallocate(fileno(out.get()), FALLOC_FL_KEEP_SIZE, static_cast<off_t>(bottom),
                    static_cast<off_t>(reserved_from - bottom));
    reserved_from = bottom;
}

void bitmap_writer::keep_row(uint32_t pos) {
    const auto row = static_cast<uint32_t>(image.size());
    if (rowblock_rows > 0 && (pos + row != rowblock_pos || rowblock_rows == rowblock_capacity)) finish_rows();
    const uint32_t slot = rowblock_capacity - rowblock_rows - 1;
    std::memcpy(rowblock.data() + static_cast<std::size_t>(slot) * row, image.data(), row);
    rowblock_pos = pos;
    ++rowblock_rows;
}

void bitmap_writer::row_end() {
    if (console != nullptr) std::fprintf(console, "Line #%d             \r", static_cast<int>(cur_y));
    uint8_t* const row_end_ptr = image.data() + image.size();
    uint32_t used_bits = static_cast<uint32_t>(bmphead.bmp.cx) * bmphead.bmp.cBitCount;
    if (used_bits % 8 != 0) {
        *imageptr++ = mychar;
        mychar = 0;
    }
    std::memset(imageptr, 0, static_cast<std::size_t>(row_end_ptr - imageptr));
    // Image row r lies at firstline - r x row size.
    keep_row(firstline - cur_y * static_cast<uint32_t>(image.size()));
    ++rows_done;

    cur_y += static_cast<uint32_t>(*lineincptr);
    if (cur_y >= height) {
        // The next pass that holds a row; a pass starting below the image is skipped.
        for (;;) {
            lineincptr += 2;
            int16_t first = lineincptr[-1];
            if (first < 0) break;  // passes exhausted: lineincptr is at the final -1
            if (static_cast<uint16_t>(first) < height) {
                cur_y = static_cast<uint32_t>(first);
                break;
            }
        }
    }
    cur_x = 0;
    imageptr = image.data();
}

void bitmap_writer::putpixels(const uint8_t* pixels, uint32_t count) {
    if (bmphead.bmp.cBitCount != 8) {
        for (uint32_t i = 0; i < count; ++i) putpixel(pixels[i]);
        return;
    }
    // At depth 8 the mask is 255: pixels are stored as they come.
    while (count > 0 && *lineincptr >= 0) {
        uint32_t room = static_cast<uint32_t>(bmphead.bmp.cx - cur_x);
        uint32_t n = count < room ? count : room;
        std::memcpy(imageptr, pixels, n);
        imageptr += n;
        pixels += n;
        count -= n;
        cur_x = static_cast<uint16_t>(cur_x + n);
        if (cur_x == bmphead.bmp.cx) row_end();
    }
}

void bitmap_writer::finish_rows() {
    if (rowblock_rows == 0) return;
    // After a failed write or positioning no row is written: where rows lie may not
    // be known, and the bitmap is not kept.
    if (output_failed) {
        rowblock_rows = 0;
        return;
    }
    const auto row = static_cast<uint32_t>(image.size());
    const std::size_t bytes = static_cast<std::size_t>(rowblock_rows) * row;
    reserve_room(rowblock_pos);
    if (!write_at(fileno(out.get()), rowblock.data() + static_cast<std::size_t>(rowblock_capacity - rowblock_rows) * row,
                  bytes, rowblock_pos))
        fail();
    rowblock_rows = 0;
}

void bitmap_writer::pad_to_size() {
    if (output_failed) return;
    std::FILE* f = out.get();
    if (std::fseek(f, 0, SEEK_END) != 0) {
        fail();
        return;
    }
    const long end = std::ftell(f);
    if (end < 0) {
        fail();
        return;
    }
    const uint64_t size = uint64_t{start} + bmphead.cbSize;
    if (static_cast<uint64_t>(end) >= size) return;
    if (std::fseek(f, static_cast<long>(size - 1), SEEK_SET) != 0 || std::fputc(0, f) == EOF)
        fail();
}

void bitmap_writer::fail() {
    if (!output_failed) output_errno = errno;
    output_failed = true;
}

bool bitmap_writer::close() {
    finish_rows();
    pad_to_size();
    image = {};
    rowblock = {};
    if (std::fclose(out.release()) != 0) fail();
    return !output_failed;
}

}  // namespace pictorn
