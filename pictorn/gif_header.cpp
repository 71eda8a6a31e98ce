// Reading the GIF's screen descriptor, colour tables, extension blocks and image
// descriptor into a gif_header, noting the part inside which a short file ends.
#include "pictorn/gif_header.h"

#include <cstddef>

namespace pictorn {

namespace {

// Reads one part of the header, field by field; a field the file does not supply
// reads as 0, and the first part cut short is noted in the record.
struct header_reader {
    byte_source& in;
    gif_header& gif;
    gif_part part;

    void ended() {
        if (gif.ended_in == gif_part::none) gif.ended_in = part;
    }
    uint8_t u8() {
        const int c = in.byte();
        if (c < 0) {
            ended();
            return 0;
        }
        return static_cast<uint8_t>(c);
    }
    // A little-endian 16-bit field; a field cut short keeps the byte that arrived.
    uint16_t u16() {
        const uint16_t low = u8();
        const uint16_t high = u8();
        return static_cast<uint16_t>(low | (high << 8));
    }
    // A colour table of 2^bits entries into the record; entries the file does not
    // supply are 0.
    void color_table(uint16_t bits) {
        gif.colortbl.fill(0);
        const std::size_t bytes = std::size_t{3} << bits;
        if (in.read(gif.colortbl.data(), bytes) != bytes) ended();
    }
    // Data sub-blocks up to and including the zero-length one (or the end of the file).
    void skip_sub_blocks() {
        std::array<uint8_t, 255> block{};
        for (;;) {
            const int length = in.byte();
            if (length <= 0) {
                if (length < 0) ended();
                return;
            }
            if (in.read(block.data(), static_cast<std::size_t>(length)) != static_cast<std::size_t>(length)) {
                ended();
                return;
            }
        }
    }
};

}  // namespace

const char* part_name(gif_part part) {
    switch (part) {
    case gif_part::screen_descriptor: return "screen descriptor";
    case gif_part::colour_table: return "colour table";
    case gif_part::extension: return "extension";
    case gif_part::image_descriptor: return "image descriptor";
    case gif_part::code_size: return "code size";
    case gif_part::none: break;
    }
    return "header";
}

void read_screen_descriptor(byte_source& in, gif_header& gif) {
    header_reader r{in, gif, gif_part::screen_descriptor};
    gif.screen_width = r.u16();
    gif.screen_height = r.u16();
    gif.flags = r.u8();
    gif.background = r.u8();
    gif.aspect = r.u8();
}

void read_image_header(byte_source& in, gif_header& gif) {
    gif.table_bits = static_cast<uint16_t>((gif.flags & flag_table_bits) + 1);
    gif.has_table = (gif.flags & flag_color_table) != 0;
    if (gif.has_table) header_reader{in, gif, gif_part::colour_table}.color_table(gif.table_bits);

    // Extension blocks: introducer, label, data sub-blocks. Any other byte is taken as
    // the image separator.
    header_reader descriptor{in, gif, gif_part::image_descriptor};
    header_reader extension{in, gif, gif_part::extension};
    for (;;) {
        gif.inchar = descriptor.u8();
        if (gif.inchar != extension_introducer) break;
        (void)extension.u8();
        extension.skip_sub_blocks();
    }
    gif.startx = descriptor.u16();
    gif.starty = descriptor.u16();
    gif.width = descriptor.u16();
    gif.height = descriptor.u16();
    gif.iflags = descriptor.u8();

    // A local colour table takes the place of the global one.
    if ((gif.iflags & flag_color_table) != 0) {
        gif.table_bits = static_cast<uint16_t>((gif.iflags & flag_table_bits) + 1);
        gif.has_table = true;
        descriptor.color_table(gif.table_bits);
    }
}

}  // namespace pictorn
