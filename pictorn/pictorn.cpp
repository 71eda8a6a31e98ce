#include "pictorn/pictorn.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <new>
#include <string>

#include "common/output_file.h"
#include "common/program_version.h"
#include "pictorn/lzw.h"

namespace pictorn {

// ---- Driver state -------------------------------------------------------------------

file_ptr infile;
file_ptr outfile;
uint16_t cbits = 1;

// ---- Bitmap writer state ------------------------------------------------------------

BITMAPFILEHEADER bmphead;
std::array<RGB, 256> color_array{};
uint16_t mask = 1;
std::vector<uint8_t> image;
uint8_t* imageptr = nullptr;
uint8_t mychar = 0;
uint16_t cur_x = 0;
uint32_t cur_y = 0;
uint16_t height = 0;
uint32_t firstline = 0;
const int16_t* lineincptr = &not_interleaved[3];
bool output_failed = false;
uint32_t rows_done = 0;

namespace {

constexpr std::size_t sig_size = 6;
// The GIF is read in large blocks through this buffer, kept for the whole run. The
// output is unbuffered: rows reach it in blocks of their own (rowblock below), and a
// buffered update stream would read a block back at every repositioning.
constexpr std::size_t stream_buffer_size = 65536;
std::array<char, stream_buffer_size> infile_buffer;

// One byte of the GIF header, 0 where the file has ended.
uint8_t read_u8(std::FILE* in) {
    int c = std::getc(in);
    return c == EOF ? uint8_t{0} : static_cast<uint8_t>(c);
}

// A little-endian 16-bit header field; a field cut short keeps the bytes that arrived.
uint16_t read_u16(std::FILE* in) {
    uint16_t low = read_u8(in);
    uint16_t high = read_u8(in);
    return static_cast<uint16_t>(low | (high << 8));
}

// A colour table of 2^bits entries into `table`; entries the file does not supply are 0.
void read_color_table(std::FILE* in, uint16_t bits, std::array<uint8_t, 768>& table) {
    table.fill(0);
    std::size_t bytes = 3u << bits;
    std::size_t got = std::fread(table.data(), 1, bytes, in);
    (void)got;  // a short table keeps its zero entries
}

// Data sub-blocks up to and including the zero-length one (or the end of the file).
void skip_sub_blocks(std::FILE* in) {
    std::array<uint8_t, 255> block{};
    for (;;) {
        int length = std::getc(in);
        if (length == EOF || length == 0) return;
        if (std::fread(block.data(), 1, static_cast<std::size_t>(length), in) !=
            static_cast<std::size_t>(length))
            return;
    }
}

void put16(uint8_t* at, uint16_t value) {
    at[0] = static_cast<uint8_t>(value);
    at[1] = static_cast<uint8_t>(value >> 8);
}

void put32(uint8_t* at, uint32_t value) {
    at[0] = static_cast<uint8_t>(value);
    at[1] = static_cast<uint8_t>(value >> 8);
    at[2] = static_cast<uint8_t>(value >> 16);
    at[3] = static_cast<uint8_t>(value >> 24);
}

// Completed rows wait here until they can go to the file together: rows that follow each
// other in the image lie next to each other in the file (each one row size below the one
// before), so a run of them is one write. Writing rows one by one costs the system more
// than the decoding itself.
constexpr uint32_t rowblock_bytes = 262144;
std::vector<uint8_t> rowblock;
uint32_t rowblock_capacity = 0;   // rows it holds
uint32_t rowblock_rows = 0;       // rows waiting, in its last slots
uint32_t rowblock_pos = 0;        // file position of the lowest of them

// Keeps the completed row, which belongs at file position `pos`.
void keep_row(uint32_t pos) {
    const auto row = static_cast<uint32_t>(image.size());
    if (rowblock_rows > 0 && (pos + row != rowblock_pos || rowblock_rows == rowblock_capacity)) finish_rows();
    const uint32_t slot = rowblock_capacity - rowblock_rows - 1;
    std::memcpy(rowblock.data() + static_cast<std::size_t>(slot) * row, image.data(), row);
    rowblock_pos = pos;
    ++rowblock_rows;
}

}  // namespace

void row_end() {
    std::printf("Line #%d             \r", static_cast<int>(cur_y));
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

void putpixels(const uint8_t* pixels, uint32_t count) {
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

void read_screen_descriptor(std::FILE* in, gif_header& gif) {
    gif.screen_width = read_u16(in);
    gif.screen_height = read_u16(in);
    gif.flags = read_u8(in);
    gif.background = read_u8(in);
    gif.aspect = read_u8(in);
}

void read_image_header(std::FILE* in, gif_header& gif) {
    gif.table_bits = static_cast<uint16_t>((gif.flags & flag_table_bits) + 1);
    gif.has_table = (gif.flags & flag_color_table) != 0;
    if (gif.has_table) read_color_table(in, gif.table_bits, gif.colortbl);

    // Extension blocks: introducer, label, data sub-blocks. Any other byte is taken as
    // the image separator.
    for (;;) {
        gif.inchar = read_u8(in);
        if (gif.inchar != extension_introducer) break;
        (void)read_u8(in);
        skip_sub_blocks(in);
    }
    gif.startx = read_u16(in);
    gif.starty = read_u16(in);
    gif.width = read_u16(in);
    gif.height = read_u16(in);
    gif.iflags = read_u8(in);

    // A local colour table takes the place of the global one.
    if ((gif.iflags & flag_color_table) != 0) {
        gif.table_bits = static_cast<uint16_t>((gif.iflags & flag_table_bits) + 1);
        gif.has_table = true;
        read_color_table(in, gif.table_bits, gif.colortbl);
    }
}

uint32_t row_size(uint16_t cx, uint16_t depth) {
    uint32_t bits = static_cast<uint32_t>(cx) * depth;
    return (bits + 31) / 32 * 4;
}

uint16_t output_depth(uint16_t gif_bits) {
    if (gif_bits <= 1) return 1;
    if (gif_bits <= 4) return 4;
    return 8;
}

void set_header(uint16_t cx, uint16_t cy, uint16_t depth) {
    bmphead = BITMAPFILEHEADER{};
    bmphead.bmp.cx = cx;
    bmphead.bmp.cy = cy;
    bmphead.bmp.cBitCount = depth;
    bmphead.offBits = bmphead_size + rgb_size * (1u << depth);
    bmphead.cbSize = bmphead.offBits + row_size(cx, depth) * cy;
}

uint32_t write_bmphead(std::FILE* out) {
    std::array<uint8_t, bmphead_size> bytes{};
    uint8_t* const b = bytes.data();
    put16(b + 0, bmphead.usType);                            // usType      16 bits
    put32(b + 2, bmphead.cbSize);                            // cbSize      32 bits
    put16(b + 6, static_cast<uint16_t>(bmphead.xHotspot));   // xHotspot    16 bits
    put16(b + 8, static_cast<uint16_t>(bmphead.yHotspot));   // yHotspot    16 bits
    put32(b + 10, bmphead.offBits);                          // offBits     32 bits
    put32(b + 14, bmphead.bmp.cbFix);                        // cbFix       32 bits
    put16(b + 18, bmphead.bmp.cx);                           // cx          16 bits
    put16(b + 20, bmphead.bmp.cy);                           // cy          16 bits
    put16(b + 22, bmphead.bmp.cPlanes);                      // cPlanes     16 bits
    put16(b + 24, bmphead.bmp.cBitCount);                    // cBitCount   16 bits
    return static_cast<uint32_t>(std::fwrite(b, 1, bytes.size(), out));
}

uint32_t write_color_table(std::FILE* out, const uint8_t* gif_table, uint16_t gif_bits, uint16_t depth) {
    const uint32_t colors = 1u << gif_bits;
    const uint32_t entries = 1u << depth;
    color_array.fill(RGB{});
    for (uint32_t i = 0; i < colors; ++i) {
        color_array[i].bRed = gif_table[3 * i];
        color_array[i].bGreen = gif_table[3 * i + 1];
        color_array[i].bBlue = gif_table[3 * i + 2];
    }
    // Entries beyond the GIF's colours are copies of entry 0.
    std::array<uint8_t, 3 * 256> bytes{};
    for (uint32_t i = 0; i < entries; ++i) {
        const RGB& entry = color_array[i < colors ? i : 0];
        bytes[3 * i] = entry.bBlue;        // bBlue    8 bits
        bytes[3 * i + 1] = entry.bGreen;   // bGreen   8 bits
        bytes[3 * i + 2] = entry.bRed;     // bRed     8 bits
    }
    return static_cast<uint32_t>(std::fwrite(bytes.data(), 1, rgb_size * entries, out));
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

void set_row_order(bool interlaced) {
    const int16_t* table = lineinc[interlaced ? 1 : 0];
    cur_y = static_cast<uint32_t>(table[0]);
    lineincptr = &table[1];
    // An image without pixels has no row to fill: every pixel would be dropped.
    if (height == 0 || bmphead.bmp.cx == 0) lineincptr = &not_interleaved[3];
}

bool alloc_row_buffer() {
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

void finish_rows() {
    if (rowblock_rows == 0) return;
    const auto row = static_cast<uint32_t>(image.size());
    std::FILE* out = outfile.get();
    const std::size_t bytes = static_cast<std::size_t>(rowblock_rows) * row;
    if (std::fseek(out, static_cast<long>(rowblock_pos), SEEK_SET) != 0 ||
        std::fwrite(rowblock.data() + static_cast<std::size_t>(rowblock_capacity - rowblock_rows) * row, 1, bytes,
                    out) != bytes)
        output_failed = true;
    rowblock_rows = 0;
}

void prefill() {
    std::FILE* out = outfile.get();
    const uint32_t start = static_cast<uint32_t>(std::ftell(out));
    const uint32_t bytes = height > 1 ? (height - 1u) * static_cast<uint32_t>(image.size()) : 0;
    // The pre-filled rows are zero bytes: a file extended past its end reads as zeros
    // there, so only their last byte is written. An output that cannot be positioned
    // gets every row written.
    if (bytes > 0) {
        if (std::fseek(out, static_cast<long>(start + bytes - 1), SEEK_SET) == 0) {
            if (std::fputc(0, out) == EOF) output_failed = true;
        } else {
            for (uint32_t row = 1; row < height; ++row)
                if (std::fwrite(image.data(), 1, image.size(), out) != image.size()) output_failed = true;
        }
    }
    firstline = static_cast<uint32_t>(std::ftell(out));
}

namespace {

// "Bad Signature [%s]\n" with the six bytes read; a byte outside the printable range
// 0x20..0x7E shows as \xNN, so that no control byte of the file reaches the terminal.
void report_bad_signature(const std::array<char, sig_size + 1>& signature) {
    std::string shown;
    for (std::size_t i = 0; i < sig_size; ++i) {
        const auto byte = static_cast<unsigned char>(signature[i]);
        if (byte >= 0x20 && byte <= 0x7E) {
            shown += static_cast<char>(byte);
        } else {
            std::array<char, 5> hex{};
            std::snprintf(hex.data(), hex.size(), "\\x%02X", static_cast<unsigned>(byte));
            shown += hex.data();
        }
    }
    std::printf("Bad Signature [%s]\n", shown.c_str());
}

// True when `name` is an existing regular file that begins with a GIF signature and
// version. Devices and FIFOs are not read (opened without waiting, then let go).
bool names_gif_file(const char* name) {
    const int fd = open(name, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st {};
    std::array<char, sig_size> start{};
    bool gif = false;
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) &&
        read(fd, start.data(), start.size()) == static_cast<ssize_t>(start.size()))
        gif = std::memcmp(start.data(), "GIF87a", sig_size) == 0 || std::memcmp(start.data(), "GIF89a", sig_size) == 0;
    close(fd);
    return gif;
}

// The output's stream becomes `outfile`, which the writer uses; `out` keeps the
// temporary and final names until it is committed or discarded.
bool take_stream(common::output_file& out) {
    std::FILE* stream = common::output_stream(out, "wb+");
    if (stream == nullptr) return false;
    outfile.reset(stream);
    out.stream = nullptr;
    out.fd = -1;
    return true;
}

// Image data that end before row 0 is complete leave the file after the pre-filled
// rows, one row short of the size in its header: the missing row is written as zeros,
// so that a kept bitmap is always as long as `cbSize` says.
void pad_to_size() {
    std::FILE* out = outfile.get();
    if (std::fseek(out, 0, SEEK_END) != 0) return;  // not positionable: the rows failed already
    const long end = std::ftell(out);
    if (end < 0 || static_cast<uint64_t>(end) >= bmphead.cbSize) return;
    if (std::fseek(out, static_cast<long>(bmphead.cbSize - 1), SEEK_SET) != 0 || std::fputc(0, out) == EOF)
        output_failed = true;
}

// The version the banner and --version name.
const char* const program_version = "1.01";

// The run up to the point where both files are closed; returns the exit code.
int convert(int argc, char* argv[]) {
    // --help (or -h) and --version in place of the input: the usage, under the program's
    // file name without its folder, or the version line.
    if (argc >= 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        const char* slash = argv[0] != nullptr ? std::strrchr(argv[0], '/') : nullptr;
        std::printf("Usage: %s <infile> <outfile>\n",
                    slash != nullptr ? slash + 1 : argv[0] != nullptr ? argv[0] : "pictorn");
        return 0;
    }
    if (argc >= 2 && std::strcmp(argv[1], "--version") == 0) {
        common::print_version("pictorn", program_version);
        return 0;
    }
    if (argc < 3) {
        std::printf("Usage: %s <infile> <outfile>\n", argc > 0 && argv[0] != nullptr ? argv[0] : "pictorn");
        return 1;
    }
    std::printf("\nPictorn %s\n", program_version);

    infile.reset(std::fopen(argv[1], "rb"));
    if (!infile) {
        std::printf("Error opening %s\n", argv[1]);
        return 1;
    }
    std::setvbuf(infile.get(), infile_buffer.data(), _IOFBF, infile_buffer.size());
    // The output compared with the input already open, whatever name, link or
    // /proc/self/fd entry leads to it.
    if (common::names_open_file(argv[2], fileno(infile.get()))) {
        std::printf("Error opening %s: same file as %s\n", argv[2], argv[1]);
        return 1;
    }

    std::array<char, sig_size + 1> signature{};
    if (std::fread(signature.data(), 1, sig_size, infile.get()) != sig_size) {
        std::printf("Bad Read - not equal to SIG_SIZE\n");
        return 255;
    }
    signature[sig_size] = '\0';
    if (std::memcmp(signature.data(), "GIF", 3) != 0) {
        report_bad_signature(signature);
        return 255;
    }

    gif_header gif;
    read_screen_descriptor(infile.get(), gif);

    // The output exists only from here on, with the input known to be a GIF. It is
    // written under a temporary name and replaces the destination when the run ends
    // with a bitmap; every other end leaves the destination as it was.
    if (names_gif_file(argv[2])) {
        std::printf("Error opening %s: would overwrite a GIF file\n", argv[2]);
        return 1;
    }
    common::output_file bitmap;
    if (common::output_open(bitmap, argv[2], common::output_read_back | common::output_seekable) != 0 ||
        !take_stream(bitmap)) {
        std::printf("Error opening %s\n", argv[2]);
        return 1;
    }
    std::setvbuf(outfile.get(), nullptr, _IONBF, 0);

    std::printf("Dimensions: %u X %u \n", static_cast<unsigned>(gif.screen_width),
                static_cast<unsigned>(gif.screen_height));
    read_image_header(infile.get(), gif);

    cbits = gif.table_bits;
    const uint16_t depth = output_depth(cbits);
    mask = static_cast<uint16_t>((1u << depth) - 1);
    set_header(gif.width, gif.height, depth);
    if (depth != cbits) std::printf("%d bits per pixel ==>> %d bits per pixel.\n", cbits, depth);
    const uint16_t colors = static_cast<uint16_t>(1u << cbits);

    output_failed = false;
    if (write_bmphead(outfile.get()) != bmphead_size) output_failed = true;
    const std::array<uint8_t, 768> table = gif.has_table ? gif.colortbl : grey_ramp(cbits);
    if (write_color_table(outfile.get(), table.data(), cbits, depth) != rgb_size << depth) output_failed = true;

    height = gif.height;
    set_row_order((gif.iflags & flag_interlaced) != 0);
    std::printf("%d colors.\n", colors);

    if (!alloc_row_buffer()) {
        std::printf("Not enough memory for a row of %u pixels\n", static_cast<unsigned>(gif.width));
        return 1;
    }
    std::printf("Initializing File...\r");
    prefill();
    std::printf("Initializing File...\r");

    fault_counts.fill(0);
    rows_done = 0;
    if (gif.width != 0 && gif.height != 0) decompress();
    finish_rows();
    pad_to_size();

    image.clear();
    image.shrink_to_fit();
    rowblock.clear();
    rowblock.shrink_to_fit();
    infile.reset();
    // A bitmap that did not reach the disk whole is not a finished conversion, and
    // does not replace the destination.
    if (std::fclose(outfile.release()) != 0) output_failed = true;
    if (output_failed || common::output_commit(bitmap) != 0) {
        std::printf("Error writing %s\n", argv[2]);
        return 1;
    }
    // Damaged image data still give the bitmap of what could be decoded, with a
    // status that says it is not the whole picture. A row without pixels is never
    // missing.
    const bool ended_early = gif.width != 0 && rows_done < height;
    if (ended_early) {
        std::printf("Image data end after %u of %u rows\n", static_cast<unsigned>(rows_done),
                    static_cast<unsigned>(height));
    }
    std::printf("Finished.        \n");
    const bool damaged = std::any_of(fault_counts.begin(), fault_counts.end(), [](uint64_t n) { return n != 0; });
    return ended_early || damaged ? 2 : 0;
}

}  // namespace

int run(int argc, char* argv[]) {
    int code = convert(argc, argv);
    image.clear();
    image.shrink_to_fit();
    rowblock.clear();
    rowblock.shrink_to_fit();
    infile.reset();
    outfile.reset();
    return code;
}

}  // namespace pictorn
