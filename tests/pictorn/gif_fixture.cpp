/*
 * Builds small GIF files in memory and decodes bitmaps back into fields and pixel rows. For a GIF,
 * simple_gif puts the rows in stored order, literal_image_data turns the pixels into codes,
 * pack_codes and sub_blocks make bytes of them, and build joins all parts in file order. In the
 * other direction read_bitmap checks lengths as it goes and stops at the first problem, leaving ok
 * false and a reason in why. The functions share no state.
 */
#include "gif_fixture.h"

namespace fixture {

// Fewer than 8 bits are left over between codes, so LZW widths fit the 32-bit accumulator easily.
// A code must be below 2^width, or its upper bits would mix with the next one. Codes 4, 1, 5 at
// width 3 give 0x14C, written as 0x4C 0x01, the last byte filled up with zero bits.
std::string pack_codes(const std::vector<std::pair<int, int>>& codes_and_widths) {
    std::string out;
    uint32_t acc = 0;
    int bits = 0;
    for (auto [code, width] : codes_and_widths) {
        acc |= static_cast<uint32_t>(code) << bits;
        bits += width;
        while (bits >= 8) {
            out += static_cast<char>(acc & 0xFF);
            acc >>= 8;
            bits -= 8;
        }
    }
    if (bits > 0) out += static_cast<char>(acc & 0xFF);
    return out;
}

// 300 bytes become a block of 255, a block of 45 and the terminator, 303 bytes in all. Empty data
// give the terminator alone.
std::string sub_blocks(const std::string& data) {
    std::string out;
    for (std::size_t at = 0; at < data.size(); at += 255) {
        std::string part = data.substr(at, 255);
        out += static_cast<char>(part.size());
        out += part;
    }
    out += '\0';
    return out;
}

std::string literal_image_data(int min_code_size, const std::vector<int>& pixels) {
    // Pixels must be below `clear`, since `clear` and `clear + 1` are the clear and end codes.
    // With code size 2, pixels 1 2 3 become 4 1 2 4 3 5, each 3 bits wide.
    const int clear = 1 << min_code_size;
    const int width = min_code_size + 1;
    // After a clear code the table holds clear + 2 codes; each code after the first adds
    // one. Restarting after clear - 2 codes keeps the table below 2^width.
    const int run = clear - 2 > 1 ? clear - 2 : 1;
    std::vector<std::pair<int, int>> codes;
    // Starting at the limit makes the loop emit a clear code before the first pixel.
    int since_clear = run;
    for (int p : pixels) {
        if (since_clear == run) {
            codes.push_back({clear, width});
            since_clear = 0;
        }
        codes.push_back({p, width});
        ++since_clear;
    }
    codes.push_back({clear + 1, width});
    std::string out(1, static_cast<char>(min_code_size));
    return out + sub_blocks(pack_codes(codes));
}

namespace {
void put16(std::string& s, int v) {
    s += static_cast<char>(v & 0xFF);
    s += static_cast<char>((v >> 8) & 0xFF);
}
}  // namespace

// Nothing is checked against anything else: flags, sizes and tables go out as given, and empty
// strings add no bytes, so a test can also build inconsistent files.
std::string build(const gif_file& g) {
    std::string s = g.signature;
    put16(s, g.screen_width);
    put16(s, g.screen_height);
    s += static_cast<char>(g.flags);
    s += '\0';  // background
    s += '\0';  // aspect
    s += g.global_table;
    s += g.extensions;
    s += ',';
    put16(s, g.left);
    put16(s, g.top);
    put16(s, g.width);
    put16(s, g.height);
    s += static_cast<char>(g.iflags);
    s += g.local_table;
    s += g.image_data;
    s += g.trailer;
    return s;
}

std::string color_table(int bits) {
    std::string t;
    for (int i = 0; i < (1 << bits); ++i) {
        t += static_cast<char>((i * 7 + 1) & 0xFF);
        t += static_cast<char>(255 - i);
        t += static_cast<char>((i * 3) & 0xFF);
    }
    return t;
}

std::string extension(int label, const std::string& data) {
    std::string s = "!";
    s += static_cast<char>(label);
    return s + sub_blocks(data);
}

std::vector<int> interlaced_row_order(int h) {
    std::vector<int> order;
    // A pass whose first row is at or beyond h adds nothing, so small heights need no special
    // case.
    const int first[] = {0, 4, 2, 1};
    const int step[] = {8, 8, 4, 2};
    for (int pass = 0; pass < 4; ++pass)
        for (int r = first[pass]; r < h; r += step[pass]) order.push_back(r);
    return order;
}

std::string simple_gif(int w, int h, int bits, const std::vector<int>& pixels, bool interlaced) {
    std::vector<int> stored;
    if (interlaced) {
        // The row copies are unchecked, so `pixels` must hold at least w * h values here.
        for (int r : interlaced_row_order(h))
            stored.insert(stored.end(), pixels.begin() + r * w, pixels.begin() + (r + 1) * w);
    } else {
        stored = pixels;
    }
    gif_file g;
    g.screen_width = w;
    g.screen_height = h;
    g.flags = 0x80 | (bits - 1);
    g.global_table = color_table(bits);
    g.width = w;
    g.height = h;
    g.iflags = interlaced ? 0x40 : 0;
    // GIF image data use a code size of at least 2, even for two colours.
    g.image_data = literal_image_data(bits < 2 ? 2 : bits, stored);
    return build(g);
}

uint16_t le16(const std::string& s, std::size_t at) {
    // The casts to uint8_t come first because a negative char would otherwise spread its sign over
    // the upper byte. The caller must ensure that both bytes exist.
    return static_cast<uint16_t>(static_cast<uint8_t>(s[at]) | static_cast<uint8_t>(s[at + 1]) << 8);
}

uint32_t le32(const std::string& s, std::size_t at) {
    return static_cast<uint32_t>(le16(s, at)) | static_cast<uint32_t>(le16(s, at + 2)) << 16;
}

bitmap read_bitmap(const std::string& b) {
    bitmap m;
    if (b.size() < 26) {
        m.why = "shorter than the header";
        return m;
    }
    m.usType = le16(b, 0);
    m.cbSize = le32(b, 2);
    m.offBits = le32(b, 10);
    m.cbFix = le32(b, 14);
    m.cx = le16(b, 18);
    m.cy = le16(b, 20);
    m.cPlanes = le16(b, 22);
    m.cBitCount = le16(b, 24);
    if (m.cBitCount != 1 && m.cBitCount != 4 && m.cBitCount != 8) {
        m.why = "depth " + std::to_string(m.cBitCount);
        return m;
    }
    const std::size_t entries = std::size_t{1} << m.cBitCount;
    if (b.size() < 26 + 3 * entries) {
        m.why = "colour table cut short";
        return m;
    }
    for (std::size_t i = 0; i < entries; ++i) {
        const auto* e = reinterpret_cast<const uint8_t*>(b.data() + 26 + 3 * i);
        m.table.push_back(static_cast<uint32_t>(e[2]) << 16 | static_cast<uint32_t>(e[1]) << 8 | e[0]);
    }
    // Rounds the row up to 32 bits: 9 pixels at depth 4 are 36 bits, so 67 / 32 * 4 = 8 bytes.
    const std::size_t row = (static_cast<std::size_t>(m.cx) * m.cBitCount + 31) / 32 * 4;
    if (b.size() < m.offBits + row * m.cy) {
        m.why = "pixel rows cut short: " + std::to_string(b.size()) + " bytes";
        return m;
    }
    for (int y = m.cy - 1; y >= 0; --y) {  // the file's first row is the image's bottom row
        std::vector<int> indices;
        const auto* r = reinterpret_cast<const uint8_t*>(b.data() + m.offBits + row * static_cast<std::size_t>(y));
        for (int x = 0; x < m.cx; ++x) {
            int bitpos = x * m.cBitCount;
            int byte = r[bitpos / 8];
            // The leftmost pixel sits in the highest bits. At depth 4, x = 1 gives bitpos 4 and a
            // shift of 0, which selects the low half of byte 0.
            indices.push_back((byte >> (8 - m.cBitCount - bitpos % 8)) & ((1 << m.cBitCount) - 1));
        }
        m.rows.push_back(indices);
    }
    m.ok = true;
    return m;
}

}  // namespace fixture
