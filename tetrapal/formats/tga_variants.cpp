// Targa variants: the header checked field by field, and the colour map read into
// blue-green-red triples.
#include "tetrapal/formats/tga_variants.h"

#include <new>
#include <utility>

#include "common/le_bytes.h"
#include "tetrapal/formats/tga_pixels.h"

namespace tetrapal {

using common::get16;

namespace {

// 15 and 16 bits both round up to 2 bytes per entry when the map is sized.
bool valid_map_entry_size(uint8_t bits)
{
    return bits == 15 || bits == 16 || bits == 24 || bits == 32;
}

}  // namespace

// Relies on the order of the enumerators: faults of the header and map must stay before data_ends,
// and new ones must be added on the proper side of it.
bool tga_header_fault(tga_variant_fault f)
{
    return f != tga_variant_fault::ok && f < tga_variant_fault::data_ends;
}

// Fields are stored before they are checked, so after a fault v is partly filled and must not be
// used.
tga_variant_fault tga_check_header(const uint8_t (&bytes)[18], int64_t header_start, tga_variant& v)
{
    // Header layout: offset, size, field.
    v.id_length = bytes[0];                 //  0  1  ID length
    v.color_map_type = bytes[1];            //  1  1  colour map type
    v.image_type = bytes[2];                //  2  1  image type
    v.first_entry = get16(bytes + 3);       //  3  2  first colour map entry
    v.map_length = get16(bytes + 5);        //  5  2  colour map length
    v.map_entry_size = bytes[7];            //  7  1  colour map entry size, bits
                                            //  8  4  X and Y origin: not used
    v.width = get16(bytes + 12);            // 12  2  image width
    v.height = get16(bytes + 14);           // 14  2  image height
    v.pixel_depth = bytes[16];              // 16  1  pixel depth, bits
    v.descriptor = bytes[17];               // 17  1  image descriptor

    if (v.color_map_type > 1) return tga_variant_fault::unknown_map_type;
    // Bit 3 marks run-length encoding; without it, type 10 becomes base type 2.
    const uint8_t base_type = static_cast<uint8_t>(v.image_type & ~8u);
    // 11 is binary 1011, so types with other bits set, such as 4 or 33, fail the first test; type
    // 8 passes it but leaves base type 0 and fails the second.
    if ((v.image_type & ~11u) != 0 || base_type < 1 || base_type > 3) {
        return tga_variant_fault::unknown_image_type;
    }
    v.run_length = (v.image_type & 8) != 0;
    v.top_first = (v.descriptor & 0x20) != 0;
    v.right_to_left = (v.descriptor & 0x10) != 0;

    const bool mapped = base_type == 1;
    if (mapped && (v.color_map_type == 0 || v.map_length == 0)) return tga_variant_fault::map_missing;
    // Checked even when the pixels do not use the map, because its size decides where the pixel
    // data begins.
    if (v.color_map_type == 1 && !valid_map_entry_size(v.map_entry_size)) {
        return tga_variant_fault::bad_map_entry_size;
    }

    switch (base_type) {
    case 1:  // colour-mapped: 8- or 16-bit indices
        if (v.pixel_depth == 8) {
            v.kind = tga_pixel_kind::index8;
        } else if (v.pixel_depth == 16) {
            v.kind = tga_pixel_kind::index16;
        } else {
            return tga_variant_fault::bad_pixel_depth;
        }
        break;
    case 2:  // true colour
        if (v.pixel_depth == 15 || v.pixel_depth == 16) {
            v.kind = tga_pixel_kind::rgb555;
        } else if (v.pixel_depth == 24) {
            v.kind = tga_pixel_kind::bgr24;
        } else if (v.pixel_depth == 32) {
            v.kind = tga_pixel_kind::bgrx32;
        } else {
            return tga_variant_fault::bad_pixel_depth;
        }
        break;
    default:  // greyscale
        if (v.pixel_depth != 8) return tga_variant_fault::bad_pixel_depth;
        v.kind = tga_pixel_kind::grey8;
        break;
    }
    // tga_unpacker::start compares this with the kind again, and the unpacker divides by it, so it
    // must follow the choice of kind.
    v.pixel_bytes = tga_stored_pixel_bytes(v.kind);
    if (v.width == 0 || v.height == 0) return tga_variant_fault::no_pixels;

    // Entry bits round up to whole bytes. With the header at 0, no ID and 256 entries of 24 bits,
    // the map takes 768 bytes, map_start is 18 and data_start is 786.
    const int64_t map_bytes =
        v.color_map_type == 1 ? int64_t{v.map_length} * ((v.map_entry_size + 7) / 8) : 0;
    v.map_start = header_start + 18 + v.id_length;
    v.data_start = v.map_start + map_bytes;
    return tga_variant_fault::ok;
}

// The map is always reset first, so for pixels that are not indices the caller gets an empty one.
// The file position left behind does not matter, since the unpacker seeks to data_start itself.
tga_variant_fault tga_read_color_map(std::FILE* file, const tga_variant& v, tga_color_map& map)
{
    map.first_entry = v.first_entry;
    map.bgr.clear();
    if (v.kind != tga_pixel_kind::index8 && v.kind != tga_pixel_kind::index16) {
        return tga_variant_fault::ok;
    }
    const uint32_t entry_bytes = (v.map_entry_size + 7u) / 8u;
    const std::size_t stored = std::size_t{v.map_length} * entry_bytes;
    std::vector<uint8_t> raw;
    try {
        raw.resize(stored);
        map.bgr.resize(std::size_t{v.map_length} * 3);
    } catch (const std::bad_alloc&) {
        return tga_variant_fault::no_memory;
    }
    // INT32_MAX fits a long on every platform, so the cast cannot lose bits. A failed seek is
    // reported like a map that ends early.
    if (v.map_start > INT32_MAX || std::fseek(file, static_cast<long>(v.map_start), SEEK_SET) != 0) {
        return tga_variant_fault::short_color_map;
    }
    // A partial map is refused as a whole, although bgr has already been sized for all its
    // entries.
    if (std::fread(raw.data(), 1, stored, file) != stored) return tga_variant_fault::short_color_map;

    // Map entries are true-colour pixels of 2, 3 or 4 bytes.
    const tga_pixel_kind entry_kind = entry_bytes == 2   ? tga_pixel_kind::rgb555
                                      : entry_bytes == 3 ? tga_pixel_kind::bgr24
                                                         : tga_pixel_kind::bgrx32;
    // raw holds map_length entries of entry_bytes each and bgr has room for 3 bytes per entry,
    // which is what this conversion reads and writes.
    tga_convert_true_color(entry_kind, raw.data(), map.bgr.data(), v.map_length);
    return tga_variant_fault::ok;
}

// Runs the stages in order, each needing the one before: header, map, then start(). A fault in the
// first two returns before the unpacker is touched.
tga_variant_fault tga_open_variant(std::FILE* file, tga_unpacker& unpacker)
{
    // The header may begin anywhere in the file; this position is added to the map and data
    // offsets, so it must be taken before the 18 bytes are read.
    const long at = std::ftell(file);
    if (at < 0) return tga_variant_fault::no_position;
    uint8_t bytes[18];
    if (std::fread(bytes, 1, sizeof bytes, file) != sizeof bytes) return tga_variant_fault::short_header;
    tga_variant v;
    tga_variant_fault f = tga_check_header(bytes, at, v);
    if (f != tga_variant_fault::ok) return f;
    tga_color_map map;
    f = tga_read_color_map(file, v, map);
    if (f != tga_variant_fault::ok) return f;
    // The map is moved, leaving the unpacker as its owner; the file stays the caller's and must
    // remain open while rows are read.
    return unpacker.start(file, v, std::move(map));
}

}  // namespace tetrapal
