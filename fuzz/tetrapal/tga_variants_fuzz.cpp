// The Targa variant unpacker held to a slow, obvious model: the model decodes the whole
// pixel stream pixel by pixel (packets, maps, 5-bit levels, origins) into the picture
// top row first, or stops at the first damaged pixel with its fault. The unpacker must
// give the model's stored rows, each of 3 x width bytes, and the model's fault at the
// model's row; a checkpoint restored later must give the same rows again; and the top-
// first read through the row index must give the model's rows.
//
// Input: byte 0 chooses the rows per block (low three bits, plus one) and, with bit 3
// set, repeats the pixel data after the header, image ID and map up to the size the
// header suggests (at most 400 000 bytes) less byte 1 times 7, so that small inputs
// reach files of many buffers and files cut short anywhere. The rest is the file.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "tetrapal/formats/tga_variants.h"

using namespace tetrapal;

namespace {

constexpr std::size_t max_tiled = 400000;

uint8_t widen5(uint32_t v) { return static_cast<uint8_t>((v << 3) | (v >> 2)); }

// A true-colour value of `size` bytes at p, as blue, green, red.
void color_of(const uint8_t* p, std::size_t size, uint8_t* out)
{
    if (size == 2) {
        const uint32_t w = p[0] | uint32_t{p[1]} << 8;
        out[0] = widen5(w & 31);
        out[1] = widen5((w >> 5) & 31);
        out[2] = widen5((w >> 10) & 31);
    } else {
        out[0] = p[0];
        out[1] = p[1];
        out[2] = p[2];
    }
}

struct model {
    std::vector<uint8_t> stored;  // stored rows as handed out (mirrored back), in file order
    tga_variant_fault fault = tga_variant_fault::ok;
    uint32_t fault_row = 0;
};

// The pixel stream in stored order, each stored row as the file orders its pixels.
model decode_stream(const std::vector<uint8_t>& file, const tga_variant& v)
{
    model m;
    const std::size_t width = v.width, height = v.height, pixels = width * height;
    const uint8_t type = v.image_type & 7;
    const std::size_t size = v.pixel_depth == 8 ? 1 : v.pixel_depth <= 16 ? 2 : v.pixel_depth / 8;
    const std::size_t map_at = 18 + std::size_t{v.id_length};
    const std::size_t entry = (v.map_entry_size + 7u) / 8u;
    std::size_t at = static_cast<std::size_t>(v.data_start);

    // One pixel from `p` into out; false if it names no map entry.
    auto pixel = [&](const uint8_t* p, uint8_t* out) {
        if (type == 3) {
            out[0] = out[1] = out[2] = p[0];
        } else if (type == 2) {
            color_of(p, size, out);
        } else {
            const uint32_t index = size == 1 ? p[0] : (p[0] | uint32_t{p[1]} << 8);
            if (index < v.first_entry || index - v.first_entry >= v.map_length) return false;
            color_of(file.data() + map_at + (index - v.first_entry) * entry, entry, out);
        }
        return true;
    };
    auto stop = [&](std::size_t p, tga_variant_fault f) {
        m.fault = f;
        m.fault_row = static_cast<uint32_t>(p / width);
        m.stored.resize(m.fault_row * width * 3);
    };

    m.stored.resize(pixels * 3);
    std::size_t p = 0;
    std::size_t left = v.run_length ? 0 : pixels;
    bool run = false;
    uint8_t value[3] = {};
    while (p < pixels) {
        if (left == 0) {
            if (at >= file.size()) return stop(p, tga_variant_fault::data_ends), m;
            const uint8_t c = file[at++];
            left = (c & 0x7fu) + 1u;
            run = (c & 0x80) != 0;
            if (run) {
                if (at + size > file.size()) return stop(p, tga_variant_fault::data_ends), m;
                if (!pixel(file.data() + at, value)) return stop(p, tga_variant_fault::index_outside_map), m;
                at += size;
            }
        }
        if (run) {
            std::memcpy(&m.stored[p * 3], value, 3);
        } else {
            if (at + size > file.size()) return stop(p, tga_variant_fault::data_ends), m;
            if (!pixel(file.data() + at, &m.stored[p * 3])) return stop(p, tga_variant_fault::index_outside_map), m;
            at += size;
        }
        ++p;
        --left;
    }
    if (left != 0) stop(pixels - 1, tga_variant_fault::run_past_image);
    return m;
}

// The stored rows as handed out: right-to-left rows mirrored back.
model decode(const std::vector<uint8_t>& file, const tga_variant& v)
{
    model m = decode_stream(file, v);
    const std::size_t width = v.width;
    if (v.right_to_left) {
        for (std::size_t r = 0; r < m.stored.size() / (width * 3); ++r) {
            for (std::size_t a = 0, b = width - 1; a < b; ++a, --b) {
                std::swap_ranges(&m.stored[(r * width + a) * 3], &m.stored[(r * width + a) * 3 + 3],
                                 &m.stored[(r * width + b) * 3]);
            }
        }
    }
    return m;
}

std::vector<uint8_t> make_file(const uint8_t* data, std::size_t size, uint32_t& block_rows)
{
    std::vector<uint8_t> file;
    if (size < 2) return file;
    block_rows = (data[0] & 7u) + 1u;
    const bool tile = (data[0] & 8) != 0;
    const std::size_t cut = data[1];
    file.assign(data + 2, data + size);
    if (!tile || file.size() < 18) return file;
    const std::size_t entry = (file[7] + 7u) / 8u;
    const std::size_t map = file[1] == 1 ? (file[5] | std::size_t{file[6]} << 8) * entry : 0;
    const std::size_t start = 18 + file[0] + map;
    if (file.size() <= start) return file;
    const std::size_t pixels = (file[12] | std::size_t{file[13]} << 8) * (file[14] | std::size_t{file[15]} << 8);
    std::size_t want = std::min(start + pixels * (file[16] / 8u + 1u), max_tiled);
    want = want > cut * 7 ? want - cut * 7 : 0;
    while (file.size() < want) {
        const std::size_t n = std::min(file.size() - start, want - file.size());
        file.insert(file.end(), file.begin() + static_cast<std::ptrdiff_t>(start),
                    file.begin() + static_cast<std::ptrdiff_t>(start + n));
    }
    return file;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    uint32_t block_rows = 1;
    std::vector<uint8_t> file = make_file(data, size, block_rows);
    if (file.empty()) return 0;
    std::FILE* f = fmemopen(file.data(), file.size(), "rb");
    if (f == nullptr) return 0;
    tga_unpacker u;
    const tga_variant_fault opened = tga_open_variant(f, u);
    if (opened != tga_variant_fault::ok) {
        if (!tga_header_fault(opened)) std::abort();
        std::fclose(f);
        return 0;
    }
    const tga_variant& v = u.variant();
    const uint8_t type = v.image_type & 7;
    if (v.width == 0 || v.height == 0 || type < 1 || type > 3 || (v.image_type & ~11) != 0) std::abort();
    // Bound the work per input: the model holds the whole picture.
    if (std::size_t{v.width} * v.height > 4000000) {
        std::fclose(f);
        return 0;
    }
    model m = decode(file, v);
    // A memory stream cannot seek past its end (a file can, and then reads nothing).
    if (v.data_start > static_cast<int64_t>(file.size())) m.fault = tga_variant_fault::seek_failed;
    const std::size_t row_bytes = v.row_bytes();
    const uint32_t good_rows = m.fault == tga_variant_fault::ok ? v.height : m.fault_row;

    // Forward: the model's rows, then its fault at its row; checkpoints saved on the way.
    std::vector<uint8_t> row(row_bytes + 1);
    std::vector<tga_checkpoint> saved;
    for (uint32_t r = 0; r < v.height; ++r) {
        if (r % block_rows == 0) saved.push_back(u.checkpoint());
        row[row_bytes] = 0xa5;
        const tga_variant_fault got = u.unpack_row(row.data());
        if (row[row_bytes] != 0xa5) std::abort();  // wrote past the row
        if (r < good_rows) {
            if (got != tga_variant_fault::ok) std::abort();
            if (std::memcmp(row.data(), &m.stored[r * row_bytes], row_bytes) != 0) std::abort();
        } else {
            if (got != m.fault) std::abort();
            break;
        }
    }
    if (m.fault == tga_variant_fault::ok && u.unpack_row(row.data()) != tga_variant_fault::no_such_row) std::abort();

    // Checkpoints restored last first give the same rows again.
    for (std::size_t i = saved.size(); i-- > 0;) {
        if (u.restore(saved[i]) != tga_variant_fault::ok) std::abort();
        const uint32_t first = saved[i].row;
        for (uint32_t r = first; r < std::min<uint32_t>(first + block_rows, good_rows); ++r) {
            if (u.unpack_row(row.data()) != tga_variant_fault::ok) std::abort();
            if (std::memcmp(row.data(), &m.stored[r * row_bytes], row_bytes) != 0) std::abort();
        }
    }

    // The row index. Run-length: its scan meets the model's fault, or every block read
    // through it gives the model's rows. Uncompressed: nothing is read; every recorded
    // row reads as the model has it, or fails as the data it lies in does.
    tga_row_index index(v.height, block_rows);
    const tga_variant_fault built = index.build(u, row.data());
    if (!v.run_length) {
        if (built != tga_variant_fault::ok) std::abort();
        for (uint32_t r = 0; r < v.height; ++r) {
            if (!index.due(r)) continue;
            const tga_checkpoint& c = index.at_or_before(r);
            if (c.row != r || u.restore(c) != tga_variant_fault::ok) std::abort();
            const tga_variant_fault got = u.unpack_row(row.data());
            if (r < good_rows) {
                if (got != tga_variant_fault::ok) std::abort();
                if (std::memcmp(row.data(), &m.stored[r * row_bytes], row_bytes) != 0) std::abort();
            } else if (r == good_rows) {
                if (got != m.fault) std::abort();
            } else if (m.fault != tga_variant_fault::index_outside_map) {
                if (got != tga_variant_fault::data_ends && got != tga_variant_fault::seek_failed) std::abort();
            }
        }
    } else if (built != m.fault) {
        std::abort();
    } else if (built == tga_variant_fault::ok) {
        for (uint32_t first = 0; first < v.height; first += block_rows) {
            const tga_checkpoint& c = index.at_or_before(first);
            if (c.row > first || u.restore(c) != tga_variant_fault::ok) std::abort();
            if (u.skip_rows(first - c.row, row.data()) != tga_variant_fault::ok) std::abort();
            if (u.unpack_row(row.data()) != tga_variant_fault::ok) std::abort();
            if (std::memcmp(row.data(), &m.stored[first * row_bytes], row_bytes) != 0) std::abort();
        }
    }
    std::fclose(f);
    return 0;
}
