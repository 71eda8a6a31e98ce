// The tests' Targa writer (every variant, packets crossing row ends on request) and
// the block-by-block top-first reader over the unpacker.
#include "tga_writer.h"

#include <cstdio>
#include <map>
#include <memory>
#include <stdexcept>

namespace tgafix {

using tetrapal::tga_variant_fault;

// Makes seeded pictures, encodes them as Targa files in memory and decodes such files back to
// top-first pixels, so a test can compare both ends. Each picture function hands a pixel picker to
// one shared generator loop, so equal arguments give equal pictures. The encoder builds any colour
// map first, then the header, then the rows in stored order, packed if the type asks for it. The
// reader puts the bytes in a temporary file and walks it forward, or block by block from the end
// when the bottom row is stored first.
uint8_t level5(uint32_t v)
{
    return static_cast<uint8_t>((v << 3) | (v >> 2));
}

namespace {

// A small deterministic generator (xorshift).
struct noise {
    // Must not be 0: the shifts and xors would then return 0 for ever. The + 1 in make gives seed
    // 0 a state of 1.
    uint32_t s;
    uint32_t next()
    {
        s ^= s << 13;
        s ^= s >> 17;
        s ^= s << 5;
        return s;
    }
};

// Pixels from `pick`, one in sixteen repeated in a stretch of up to 200, so that runs of all lengths
// occur, many of them crossing row ends.
template <typename Pick>
picture make(std::size_t width, std::size_t height, uint32_t seed, Pick pick)
{
    picture p{width, height, std::vector<uint8_t>(width * height * 3)};
    noise n{seed * 2654435761u + 1};
    std::size_t i = 0;
    while (i < p.bgr.size()) {
        uint8_t px[3];
        pick(n, px);
        const uint32_t r = n.next();
        // When the low four bits are 0, the bits from 8 up choose 1 to 200 copies: r = 0x1900
        // gives 1 + 25 = 26. The loop below also stops at the end of the picture, which cuts the
        // last stretch short.
        std::size_t repeat = (r & 15) == 0 ? 1 + (r >> 8) % 200 : 1;
        for (; repeat > 0 && i < p.bgr.size(); --repeat, i += 3) {
            p.bgr[i] = px[0];
            p.bgr[i + 1] = px[1];
            p.bgr[i + 2] = px[2];
        }
    }
    return p;
}

void put16(std::string& s, uint32_t v)
{
    s += static_cast<char>(v & 0xff);
    s += static_cast<char>((v >> 8) & 0xff);
}

// One pixel in a true-colour form of `bits` bits (the fourth byte of 32 bits and the
// top bit of 16 carry `extra`, which readers ignore).
std::string true_color(const uint8_t* bgr, uint8_t bits, uint8_t extra)
{
    std::string s;
    if (bits == 15 || bits == 16) {
        // Red goes to bits 10 to 14, green to 5 to 9, blue to 0 to 4. The low three bits of each
        // level are lost, so only level5 values come back unchanged. Blue 255, green 0, red 132
        // give 0x401F, stored as 1F 40.
        const uint32_t w = (bgr[2] >> 3) << 10 | (bgr[1] >> 3) << 5 | (bgr[0] >> 3);
        put16(s, w | (bits == 16 && (extra & 1) ? 0x8000u : 0u));
    } else {
        s.append(reinterpret_cast<const char*>(bgr), 3);
        if (bits == 32) s += static_cast<char>(extra);
    }
    return s;
}

// Run-length packets over pixels of `size` bytes: a repeat of 2 or more is a run
// packet, anything else goes into raw packets; at most 128 pixels a packet.
void pack(const std::string& pixels, std::size_t size, std::string& out)
{
    const std::size_t count = pixels.size() / size;
    auto same = [&](std::size_t a, std::size_t b) {
        return pixels.compare(a * size, size, pixels, b * size, size) == 0;
    };
    std::size_t i = 0;
    while (i < count) {
        // Finds the longest run from i, up to 128. Pixels A A A B C C become 82 A, 00 B, 81 C.
        std::size_t run = 1;
        while (i + run < count && run < 128 && same(i, i + run)) ++run;
        if (run >= 2) {
            // The low seven bits hold the length less one, so 2 pixels give 0x81 and 128 give
            // 0xFF.
            out += static_cast<char>(0x80 | (run - 1));
            out.append(pixels, i * size, size);
            i += run;
            continue;
        }
        // Pixel i is already known to start no run. The raw packet grows until the next pixel
        // equals the one after it, leaving that pair to open a run packet; the very last pixel has
        // no successor and is simply taken in.
        std::size_t raw = 1;
        while (i + raw < count && raw < 128 && !(i + raw + 1 < count && same(i + raw, i + raw + 1))) ++raw;
        out += static_cast<char>(raw - 1);
        out.append(pixels, i * size, raw * size);
        i += raw;
    }
}

}  // namespace

picture any_picture(std::size_t width, std::size_t height, uint32_t seed)
{
    return make(width, height, seed, [](noise& n, uint8_t* px) {
        const uint32_t r = n.next();
        px[0] = static_cast<uint8_t>(r);
        px[1] = static_cast<uint8_t>(r >> 8);
        px[2] = static_cast<uint8_t>(r >> 16);
    });
}

picture five_bit_picture(std::size_t width, std::size_t height, uint32_t seed)
{
    return make(width, height, seed, [](noise& n, uint8_t* px) {
        const uint32_t r = n.next();
        px[0] = level5(r & 31);
        px[1] = level5((r >> 5) & 31);
        px[2] = level5((r >> 10) & 31);
    });
}

picture few_color_picture(std::size_t width, std::size_t height, uint32_t seed, uint32_t colors)
{
    // `colors` must be at least 1, as the picker takes a remainder by it. Table entries may
    // coincide, so fewer distinct colours can result.
    std::vector<uint8_t> table(std::size_t{colors} * 3);
    noise n{seed + 77};
    for (auto& b : table) b = level5(n.next() & 31);
    return make(width, height, seed, [table, colors](noise& m, uint8_t* px) {
        const std::size_t c = m.next() % colors;
        px[0] = table[c * 3];
        px[1] = table[c * 3 + 1];
        px[2] = table[c * 3 + 2];
    });
}

picture grey_picture(std::size_t width, std::size_t height, uint32_t seed)
{
    return make(width, height, seed, [](noise& n, uint8_t* px) {
        // All three levels are equal because types 3 and 11 store only the first one.
        px[0] = px[1] = px[2] = static_cast<uint8_t>(n.next());
    });
}

std::string tga_file(const picture& p, const tga_form& form)
{
    // The low three bits give the kind of image and bit 8 marks run-length packing, so 9, 10 and
    // 11 become 1, 2 and 3.
    const uint8_t base = form.image_type & 7;
    const bool mapped = base == 1;

    // The map: every colour of the picture, in order of first appearance.
    std::map<std::string, uint32_t> index_of;
    std::string map_bytes;
    if (mapped) {
        for (std::size_t i = 0; i < p.bgr.size(); i += 3) {
            const std::string key(reinterpret_cast<const char*>(p.bgr.data() + i), 3);
            // The size is read before the insertion, so a new colour gets the number of colours
            // already present, which is also its position in map_bytes. A colour met again inserts
            // nothing and adds no map entry.
            if (index_of.emplace(key, static_cast<uint32_t>(index_of.size())).second) {
                map_bytes += true_color(p.bgr.data() + i, form.map_entry_size, 0x5a);
            }
        }
        if (index_of.size() > (form.pixel_depth == 8 ? 256u : 65536u)) throw std::logic_error("too many colours");
    }

    std::string h;
    h += static_cast<char>(form.id_length);
    h += static_cast<char>(mapped ? 1 : 0);
    h += static_cast<char>(form.image_type);
    put16(h, mapped ? form.first_entry : 0);
    put16(h, mapped ? static_cast<uint32_t>(index_of.size()) : 0);
    h += static_cast<char>(mapped ? form.map_entry_size : 0);
    put16(h, 0);
    put16(h, 0);
    put16(h, static_cast<uint32_t>(p.width));
    put16(h, static_cast<uint32_t>(p.height));
    h += static_cast<char>(form.pixel_depth);
    h += static_cast<char>(form.descriptor);
    // The identification bytes lie between the 18-byte header and the map, so a reader has to skip
    // id_length bytes to find either the map or the pixels.
    for (int i = 0; i < form.id_length; ++i) h += static_cast<char>('A' + i % 26);
    h += map_bytes;

    // The stored rows, each as the file orders its pixels.
    const bool top_first = (form.descriptor & 0x20) != 0;
    const bool right_to_left = (form.descriptor & 0x10) != 0;
    // Bytes per stored pixel: 1 for depth 8, 2 for 15 and 16, 3 for 24, 4 for 32. It must match
    // what the row loop appends per pixel, or pack would compare and cut at the wrong places.
    const std::size_t size = form.pixel_depth == 8 ? 1 : form.pixel_depth <= 16 ? 2 : form.pixel_depth / 8;
    std::string stream;
    std::string data;
    for (std::size_t s = 0; s < p.height; ++s) {
        const std::size_t y = top_first ? s : p.height - 1 - s;
        std::string row;
        for (std::size_t i = 0; i < p.width; ++i) {
            const std::size_t x = right_to_left ? p.width - 1 - i : i;
            const uint8_t* px = p.at(x, y);
            if (mapped) {
                // Stored indices count from first_entry: with first_entry 5 the third colour is
                // written as 7. The lookup finds every pixel, since the map was built from this
                // same picture.
                const uint32_t v = index_of.at(std::string(reinterpret_cast<const char*>(px), 3)) + form.first_entry;
                if (form.pixel_depth == 8) {
                    row += static_cast<char>(v);
                } else {
                    put16(row, v);
                }
            } else if (base == 3) {
                row += static_cast<char>(px[0]);
            } else {
                // The extra value changes by 37 from one x to the next, so at depths 16 and 32
                // neighbours in a row differ in their stored bytes even when their colours match,
                // and pack puts them in raw packets.
                row += true_color(px, form.pixel_depth, static_cast<uint8_t>(x * 37 + y));
            }
        }
        if ((form.image_type & 8) == 0) {
            data += row;
        } else if (form.packets_per_row) {
            pack(row, size, data);
        } else {
            stream += row;
        }
    }
    // Packing all rows as one stream lets a packet begin in one row and end in a later one.
    if ((form.image_type & 8) != 0 && !form.packets_per_row) pack(stream, size, data);
    return h + data;
}

common::file_ptr file_of(const std::string& bytes)
{
    common::file_ptr f(std::tmpfile());
    if (!f || std::fwrite(bytes.data(), 1, bytes.size(), f.get()) != bytes.size()) return nullptr;
    // Besides moving to the start, this is the positioning call that C requires between writing a
    // stream and reading it.
    std::rewind(f.get());
    return f;
}

// rows_per_block must be at least 1, because both loops advance by it. Failing to make the
// temporary file throws, while a fault in the Targa data is returned in the result.
read_result read_top_first(const std::string& bytes, uint32_t rows_per_block)
{
    read_result r;
    const common::file_ptr f = file_of(bytes);
    if (!f) throw std::runtime_error("tmpfile");

    tetrapal::tga_unpacker u;
    r.fault = tetrapal::tga_open_variant(f.get(), u);
    if (r.fault != tga_variant_fault::ok) {
        r.at_open = true;
        return r;
    }
    r.variant = u.variant();
    const uint32_t height = r.variant.height;
    const std::size_t row_bytes = r.variant.row_bytes();
    std::vector<uint8_t> block(row_bytes * rows_per_block);

    if (r.variant.top_first) {
        for (uint32_t done = 0; done < height;) {
            const uint32_t rows = std::min(rows_per_block, height - done);
            for (uint32_t i = 0; i < rows; ++i) {
                r.fault = u.unpack_row(block.data() + i * row_bytes);
                if (r.fault != tga_variant_fault::ok) return r;
                // Rows are appended one at a time, so those before a fault are kept even from an
                // unfinished block.
                r.bgr.insert(r.bgr.end(), block.begin() + static_cast<std::ptrdiff_t>(i * row_bytes),
                             block.begin() + static_cast<std::ptrdiff_t>((i + 1) * row_bytes));
            }
            done += rows;
        }
        return r;
    }

    tetrapal::tga_row_index index(r.variant.height, rows_per_block);
    // The block buffer serves as working space here and in skip_rows; its contents are overwritten
    // by the rows read later. A fault here returns no rows.
    r.fault = index.build(u, block.data());
    if (r.fault != tga_variant_fault::ok) return r;
    for (uint32_t k = 0; k * rows_per_block < height; ++k) {
        // Blocks are taken from the end of the file, where the top rows lie. Height 10 with 4 rows
        // a block gives stored rows 6 to 9, 2 to 5, then 0 to 1; the test avoids an unsigned
        // subtraction below 0 in that last, shorter block.
        const uint32_t first = height > (k + 1) * rows_per_block ? height - (k + 1) * rows_per_block : 0;
        const uint32_t last = height - k * rows_per_block - 1;
        const tetrapal::tga_checkpoint& c = index.at_or_before(first);
        r.fault = u.restore(c);
        // The checkpoint may lie before the block, so the rows between it and `first` are passed
        // over.
        if (r.fault == tga_variant_fault::ok) r.fault = u.skip_rows(first - c.row, block.data());
        for (uint32_t s = first; r.fault == tga_variant_fault::ok && s <= last; ++s) {
            r.fault = u.unpack_row(block.data() + (s - first) * row_bytes);
        }
        // Returning before the copy below means a fault drops its whole block, unlike in the
        // forward path.
        if (r.fault != tga_variant_fault::ok) return r;
        // Copies the block in reverse, which puts the top row first. Testing before the decrement
        // ends the loop properly even when `first` is 0.
        for (uint32_t s = last + 1; s-- > first;) {
            const auto at = block.begin() + static_cast<std::ptrdiff_t>((s - first) * row_bytes);
            r.bgr.insert(r.bgr.end(), at, at + static_cast<std::ptrdiff_t>(row_bytes));
        }
    }
    return r;
}

}  // namespace tgafix
