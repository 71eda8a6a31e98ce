// The GIF file up to its image data: the logical screen descriptor, the colour tables,
// extension blocks before the image and the image descriptor, read into one record.
#pragma once

#include <array>
#include <cstdint>

#include "pictorn/byte_source.h"

namespace pictorn {

// The parts of the file before the image data, named for where a file may end. A file
// that ends where a block should begin ends inside the image descriptor, the block that
// must come.
enum class gif_part : uint8_t { none, screen_descriptor, colour_table, extension, image_descriptor, code_size };

// The part's name in "Bad Read - the file ends inside the %s\n".
const char* part_name(gif_part part);

// What is read from the GIF before the image data, in file order. Fields that a short
// file does not supply read as 0.
struct gif_header {
    uint16_t screen_width = 0;
    uint16_t screen_height = 0;
    uint8_t flags = 0;          // bit 7: global colour table; bits 0-2: its size
    uint8_t background = 0;
    uint8_t aspect = 0;
    uint8_t inchar = 0;         // the image separator, not examined
    uint16_t startx = 0;
    uint16_t starty = 0;
    uint16_t width = 0;
    uint16_t height = 0;
    uint8_t iflags = 0;         // bit 6: interlaced; bit 7: local colour table; bits 0-2: its size
    bool has_table = false;     // a global or local colour table was read
    uint16_t table_bits = 1;    // bits per pixel of the table in use (or of the screen, without one)
    std::array<uint8_t, 768> colortbl{};  // red, green, blue per entry, of the table in use
    gif_part ended_in = gif_part::none;   // the first part inside which the file ended
};

constexpr uint8_t extension_introducer = 0x21;
constexpr uint8_t flag_color_table = 0x80;    // screen and image flags
constexpr uint8_t flag_interlaced = 0x40;     // image flags
constexpr uint8_t flag_table_bits = 0x07;     // screen and image flags

// The logical screen descriptor, read after the signature.
void read_screen_descriptor(byte_source& in, gif_header& gif);

// Everything between the screen descriptor and the image data: the global colour table,
// extension blocks (skipped), the image descriptor and a local colour table, which takes
// the global one's place.
void read_image_header(byte_source& in, gif_header& gif);

}  // namespace pictorn
