// The records of an OS/2 1.x bitmap file, with the platform's names and field widths.
// They are written field by field (bitmap_writer.cpp, write_bmphead), never as raw memory.
#pragma once

#include <cstdint>

namespace pictorn {

// The information header: 12 bytes, at offset 14 of the file.
struct BITMAPINFOHEADER {
    uint32_t cbFix = 12;      // size of this header
    uint16_t cx = 0;          // width in pixels
    uint16_t cy = 0;          // height in rows
    uint16_t cPlanes = 1;     // always 1
    uint16_t cBitCount = 0;   // bits per pixel: 1, 4 or 8
};

// The file header: 26 bytes, holding the information header in its last 12.
struct BITMAPFILEHEADER {
    uint16_t usType = 0x4D42; // the letters B and M
    uint32_t cbSize = 0;      // size of the whole file
    int16_t xHotspot = 0;
    int16_t yHotspot = 0;
    uint32_t offBits = 0;     // file position of the first pixel row
    BITMAPINFOHEADER bmp;
};

constexpr uint32_t bmphead_size = 26;

// One colour table entry, 3 bytes in this order.
struct RGB {
    uint8_t bBlue = 0;
    uint8_t bGreen = 0;
    uint8_t bRed = 0;
};

constexpr uint32_t rgb_size = 3;

}  // namespace pictorn
