// LZW encoder: string table as a hash of 5003 slots, code packing, sub-blocks.
#include "tetrapal/shell/lzw_encoder.h"

#include <new>

#include "tetrapal/shell/conversion_pass.h"
#include "tetrapal/shell/conversion_run.h"
#include "tetrapal/shell/gif_writer.h"
#include "tetrapal/shell/tga_reader.h"

namespace tetrapal {

std::array<int32_t, hash_size> hash_keys{};
std::array<uint16_t, hash_size> hash_codes{};
int16_t start_bits = 0;
int16_t clear_code = 0;
int16_t eoi_code = 0;
int16_t next_code = 0;
int16_t code_bits = 0;
int16_t code_limit = 0;
bool clear_pending = false;
uint32_t bit_buffer = 0;
int16_t bit_count = 0;
std::array<uint8_t, data_block_size> data_block{};
uint16_t data_block_used = 0;
std::unique_ptr<uint8_t[]> out_buffer;
uint16_t out_used = 0;
std::unique_ptr<uint8_t[]> pixel_row;

namespace {

// The pixel source: the rows of indices fetched one at a time from the
// conversion pass. Kept in a local record so that the encoder's inner loop can
// hold it in registers.
struct pixel_source {
    int16_t rows_to_go;   // rows not yet fetched
    int16_t pixels_left;  // pixels of the current row not yet taken
    const uint8_t* next;  // the next pixel of the current row
};

enum class pixel_status { pixel, end, failed };

inline pixel_status next_pixel(pixel_source& src, uint8_t& c)
{
    if (src.pixels_left <= 0) {
        if (src.rows_to_go <= 0) return pixel_status::end;
        src.rows_to_go = static_cast<int16_t>(src.rows_to_go - 1);
        if (next_index_row(pixel_row.get()) != 0) return pixel_status::failed;
        src.pixels_left = image_width;
        src.next = pixel_row.get();
    }
    c = *src.next++;
    src.pixels_left = static_cast<int16_t>(src.pixels_left - 1);
    return pixel_status::pixel;
}

int16_t low_mask(int16_t bits)
{
    return static_cast<int16_t>((1 << bits) - 1);
}

void write_out_buffer()
{
    gif_put(out_buffer.get(), out_used);
    out_used = 0;
}

}  // namespace

void lzw_hash_clear()
{
    hash_keys.fill(-1);
}

void block_flush()
{
    if (data_block_used == 0) return;
    if (out_used > out_buffer_size - 256) write_out_buffer();
    out_buffer[out_used] = static_cast<uint8_t>(data_block_used);  // count byte
    for (uint16_t i = 0; i < data_block_used; ++i) {
        out_buffer[static_cast<std::size_t>(out_used + 1 + i)] = data_block[i];
    }
    out_used = static_cast<uint16_t>(out_used + data_block_used + 1);
    data_block_used = 0;
}

namespace {

// The bodies of block_put and lzw_put_code, inlined into the encoder's loop.
inline void put_byte(uint8_t byte)
{
    data_block[data_block_used] = byte;
    data_block_used = static_cast<uint16_t>(data_block_used + 1);
    if (data_block_used == data_block_size) block_flush();
}

inline void put_code(int16_t code)
{
    bit_buffer &= (uint32_t{1} << bit_count) - 1u;
    if (bit_count > 0) {
        bit_buffer |= static_cast<uint32_t>(code) << bit_count;
    } else {
        bit_buffer = static_cast<uint32_t>(code);
    }
    bit_count = static_cast<int16_t>(bit_count + code_bits);

    while (bit_count >= 8) {
        put_byte(static_cast<uint8_t>(bit_buffer & 0xFF));
        bit_buffer >>= 8;
        bit_count = static_cast<int16_t>(bit_count - 8);
    }

    // Widen the codes once the table outgrows the width, or go back to the
    // start width after a clear.
    if (next_code > code_limit || clear_pending) {
        if (clear_pending) {
            code_bits = start_bits;
            code_limit = low_mask(code_bits);
            clear_pending = false;
        } else {
            code_bits = static_cast<int16_t>(code_bits + 1);
            code_limit = code_bits == max_code_bits ? max_code_count : low_mask(code_bits);
        }
    }

    // The end code pads the last byte with zero bits.
    if (code == eoi_code) {
        while (bit_count > 0) {
            put_byte(static_cast<uint8_t>(bit_buffer & 0xFF));
            bit_buffer >>= 8;
            bit_count = static_cast<int16_t>(bit_count - 8);
        }
    }
}

}  // namespace

void lzw_put_code(int16_t code)
{
    put_code(code);
}

void block_put(uint8_t byte)
{
    put_byte(byte);
}

void lzw_table_reset()
{
    lzw_hash_clear();
    next_code = static_cast<int16_t>(clear_code + 2);
    clear_pending = true;
    lzw_put_code(clear_code);
}

void lzw_encode(int16_t first_bits)
{
    pixel_source src{image_height, 0, nullptr};

    if (image_width <= 0) {
        conv_error = true;
        return;
    }
    pixel_row.reset(new (std::nothrow) uint8_t[static_cast<std::size_t>(image_width)]);
    if (!pixel_row) {
        conv_error = true;
        return;
    }
    out_buffer.reset(new (std::nothrow) uint8_t[out_buffer_size]);
    if (!out_buffer) {
        conv_error = true;
        return;
    }
    out_used = 0;

    start_bits = first_bits;
    clear_pending = false;
    code_bits = start_bits;
    code_limit = low_mask(code_bits);
    clear_code = static_cast<int16_t>(1 << (start_bits - 1));
    eoi_code = static_cast<int16_t>(clear_code + 1);
    next_code = static_cast<int16_t>(clear_code + 2);
    data_block_used = 0;
    bit_buffer = 0;
    bit_count = 0;

    uint8_t first = 0;
    if (next_pixel(src, first) != pixel_status::pixel) {
        conv_error = true;
        return;
    }
    int16_t prefix = first;

    lzw_hash_clear();
    put_code(clear_code);

    for (;;) {
        uint8_t c = 0;
        const pixel_status got = next_pixel(src, c);
        if (got == pixel_status::end) break;
        if (got == pixel_status::failed) {
            conv_error = true;
            return;
        }

        const int32_t key = static_cast<int32_t>(c) * 4096 + prefix;
        int16_t slot = static_cast<int16_t>((c << hash_shift) ^ prefix);

        if (hash_keys[static_cast<std::size_t>(slot)] == key) {
            prefix = static_cast<int16_t>(hash_codes[static_cast<std::size_t>(slot)]);
            continue;
        }

        bool found = false;
        if (hash_keys[static_cast<std::size_t>(slot)] >= 0) {
            // Second probe: step back by hash_size - slot, wrapping, until the
            // string or a slot holding a key of 0 or below.
            const int16_t step = slot == 0 ? int16_t{1} : static_cast<int16_t>(hash_size - slot);
            for (;;) {
                slot = static_cast<int16_t>(slot - step);
                if (slot < 0) slot = static_cast<int16_t>(slot + hash_size);
                const int32_t k = hash_keys[static_cast<std::size_t>(slot)];
                if (k == key) {
                    found = true;
                    break;
                }
                if (k <= 0) break;
            }
        }
        if (found) {
            prefix = static_cast<int16_t>(hash_codes[static_cast<std::size_t>(slot)]);
            continue;
        }

        put_code(prefix);
        prefix = c;
        if (next_code < max_code_count) {
            hash_codes[static_cast<std::size_t>(slot)] = static_cast<uint16_t>(next_code);
            next_code = static_cast<int16_t>(next_code + 1);
            hash_keys[static_cast<std::size_t>(slot)] = key;
        } else {
            lzw_table_reset();
        }
    }

    put_code(prefix);
    put_code(eoi_code);
    block_flush();
    if (out_used > 0) write_out_buffer();
}

}  // namespace tetrapal
