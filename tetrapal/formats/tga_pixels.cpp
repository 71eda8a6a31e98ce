// Targa pixels: one tight loop per stored form, chosen once per stretch of pixels.
#include "tetrapal/formats/tga_pixels.h"

#include <cstring>

namespace tetrapal {

// Turns stored pixels into 3-byte blue, green, red triples, with the kind tested once per call so
// that each loop handles a single layout. Indexed kinds are looked up in the colour map by
// tga_convert_pixels, which hands the other kinds to tga_convert_true_color. No state is kept
// between calls.
uint8_t tga_stored_pixel_bytes(tga_pixel_kind kind)
{
    switch (kind) {
    case tga_pixel_kind::bgr24: return 3;
    case tga_pixel_kind::bgrx32: return 4;
    case tga_pixel_kind::rgb555: return 2;
    case tga_pixel_kind::index16: return 2;
    case tga_pixel_kind::grey8:
    case tga_pixel_kind::index8: return 1;
    }
    return 1;
}

void tga_convert_true_color(tga_pixel_kind kind, const uint8_t* in, uint8_t* out, uint32_t count)
{
    switch (kind) {
    case tga_pixel_kind::bgr24:
        // The count is widened before the multiplication so that the byte total is not cut to 32
        // bits where size_t is wider.
        std::memcpy(out, in, std::size_t{count} * 3);
        break;
    case tga_pixel_kind::bgrx32:
        for (uint32_t i = 0; i < count; ++i, in += 4, out += 3) {
            out[0] = in[0];
            out[1] = in[1];
            out[2] = in[2];
        }
        break;
    case tga_pixel_kind::rgb555:
        for (uint32_t i = 0; i < count; ++i, in += 2, out += 3) {
            // Low byte first, five bits per level from blue up, bit 15 ignored: 0x7C00 gives blue
            // 0, green 0 and red 31, widened to 255.
            const uint32_t w = in[0] | uint32_t{in[1]} << 8;
            out[0] = tga_widen5(w & 0x1f);
            out[1] = tga_widen5((w >> 5) & 0x1f);
            out[2] = tga_widen5((w >> 10) & 0x1f);
        }
        break;
    case tga_pixel_kind::grey8:
        for (uint32_t i = 0; i < count; ++i, ++in, out += 3) {
            out[0] = out[1] = out[2] = in[0];
        }
        break;
    case tga_pixel_kind::index8:
    case tga_pixel_kind::index16:
        break;  // not true colour: see tga_convert_pixels
    }
}

bool tga_convert_pixels(tga_pixel_kind kind, const uint8_t* in, uint8_t* out, uint32_t count,
                        const tga_color_map& map)
{
    if (kind != tga_pixel_kind::index8 && kind != tga_pixel_kind::index16) {
        tga_convert_true_color(kind, in, out, count);
        return true;
    }
    // Indices below the first entry wrap to large values and fail the same test.
    const uint32_t first = map.first_entry;
    const uint32_t entries = map.entries();
    const uint8_t* bgr = map.bgr.data();
    const uint32_t step = kind == tga_pixel_kind::index8 ? 1 : 2;
    for (uint32_t i = 0; i < count; ++i, in += step, out += 3) {
        const uint32_t v = step == 1 ? in[0] : (in[0] | uint32_t{in[1]} << 8);
        // With first 16, index 18 gives entry 2, at map bytes 6 to 8; index 10 wraps to 0xFFFFFFFA
        // and is refused.
        const uint32_t e = v - first;
        // Tested before the copy, so the map is not read past its entries; an empty map refuses
        // every index.
        if (e >= entries) return false;
        std::memcpy(out, bgr + std::size_t{e} * 3, 3);
    }
    return true;
}

}  // namespace tetrapal
