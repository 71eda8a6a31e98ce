// Targa variants: the header of every image type the converter reads (colour-mapped,
// true-colour and greyscale, plain or run-length encoded, in all four origins) checked
// into a record, the colour map as blue-green-red triples, and an unpacker that hands
// out the stored rows as 3 x width bytes B, G, R, with checkpoints for reading a
// run-length file whose rows are stored bottom row first.
//
// How a reader hands out rows top row first, one block of N = rows_per_block rows at a
// time (block_buf holds N x 3 x width bytes):
//
//   tga_unpacker unpacker;            // one per open file; owns its buffer and the map
//   tga_variant_fault f = tga_open_variant(source, unpacker);
//   // f != ok: "not a supported tga file".
//
//   (a) Rows stored top row first (unpacker.variant().top_first): stored row r is image
//       row r. Fill each block with unpack_row() into consecutive rows of block_buf and
//       hand them out in order. Rewind: unpacker.restore(unpacker.start_point()).
//
//   (b) Rows stored bottom row first: image row y is stored row height - 1 - y. Before
//       the first pass, one forward scan records a checkpoint every rows_per_block rows:
//         tga_row_index index(unpacker.variant().height, rows_per_block);
//         f = index.build(unpacker, scratch_row);   // scratch_row: 3 x width bytes
//       For the k-th block (k = 0 is the top of the image) the stored rows are
//         first = height > (k + 1) N ? height - (k + 1) N : 0,  last = height - k N - 1;
//       unpacker.restore(index.at_or_before(first)), skip_rows(first - that
//       checkpoint's row) (none when first is a recorded row, as every block start is),
//       then unpack_row() the stored rows first..last into block_buf in file order and
//       hand them out from the last one back. Every block is a seek and a forward
//       read of about one block, as for an uncompressed file read backwards.
//       For an uncompressed file build() reads nothing: a stored row's place is known
//       (stored_row_checkpoint), so a damaged row shows only when its block is read.
//       Rewind (the second pass): start again at k = 0; the index stays valid. A
//       fault of build() is one of the pixel data: keep it and fail the first row.
//
// Faults met by tga_open_variant are faults of the header ("not a supported tga file");
// faults met by unpack_row, skip_rows, restore and index.build are faults of the pixel
// data, found when the row is read (" Conversion error"). Once unpack_row has failed,
// the unpacker keeps the fault and fails every later row until restore() succeeds.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <vector>

namespace tetrapal {

// Why a Targa file, or a row of it, cannot be read.
enum class tga_variant_fault : int16_t {
    ok = 0,
    // Faults of the header and the colour map.
    short_header,           // fewer than the 18 header bytes
    unknown_map_type,       // colour map type other than 0 or 1
    unknown_image_type,     // image type other than 1, 2, 3, 9, 10, 11
    map_missing,            // a colour-mapped type with colour map type 0 or no entries
    bad_map_entry_size,     // a colour map whose entries are not 15, 16, 24 or 32 bits
    bad_pixel_depth,        // a pixel depth the image type does not allow
    no_pixels,              // a width or a height of 0
    short_color_map,        // the file ends inside the colour map
    no_position,            // the file's position cannot be told
    no_memory,              // no room for the unpacker's buffer or the colour map
    // Faults of the pixel data.
    data_ends,              // the file ends inside a row or a packet
    read_error,             // the file cannot be read
    seek_failed,            // a checkpoint's place in the file cannot be reached
    run_past_image,         // a packet goes on past the image's last pixel
    index_outside_map,      // a pixel names an entry the colour map does not hold
    no_such_row,            // a row after the last, or a checkpoint not of this file
};

// True for the faults that tga_open_variant reports (of the header or colour map).
bool tga_header_fault(tga_variant_fault f);

// What a pixel is, after the image type and pixel depth have been checked.
enum class tga_pixel_kind : uint8_t {
    bgr24,    // 3 bytes: blue, green, red
    bgrx32,   // 4 bytes: blue, green, red, then alpha or attribute (ignored)
    rgb555,   // 2 bytes little-endian: x rrrrr ggggg bbbbb (top bit ignored)
    grey8,    // 1 byte: grey g, handed out as (g, g, g)
    index8,   // 1 byte: colour map entry v - first_entry
    index16,  // 2 bytes little-endian: colour map entry v - first_entry
};

// The header, checked. Offsets are file positions counted from where the header began.
struct tga_variant {
    uint8_t id_length = 0;
    uint8_t color_map_type = 0;   // 0 none, 1 present
    uint8_t image_type = 0;       // 1, 2, 3 plain; 9, 10, 11 run-length
    uint16_t first_entry = 0;     // index of the map's first entry
    uint16_t map_length = 0;      // entries in the map
    uint8_t map_entry_size = 0;   // bits per map entry: 15, 16, 24, 32 (when a map is present)
    uint16_t width = 0;           // pixels per row, 1 to 65535
    uint16_t height = 0;          // rows, 1 to 65535
    uint8_t pixel_depth = 0;
    uint8_t descriptor = 0;       // bit 4 right-to-left, bit 5 top row first

    bool run_length = false;      // types 9, 10, 11
    bool top_first = false;       // descriptor bit 0x20
    bool right_to_left = false;   // descriptor bit 0x10: rows are mirrored when handed out
    tga_pixel_kind kind = tga_pixel_kind::bgr24;
    uint8_t pixel_bytes = 0;      // bytes per stored pixel: 1 to 4
    int64_t map_start = 0;        // first byte of the colour map
    int64_t data_start = 0;       // first byte of the pixel data

    uint32_t row_bytes() const { return 3u * width; }  // a row as handed out
};

// Checks the 18 header bytes (nothing else is read) and fills `v`; `header_start` is the
// file position of the first of them.
tga_variant_fault tga_check_header(const uint8_t (&bytes)[18], int64_t header_start, tga_variant& v);

// The colour map: map_length entries, 3 bytes each, blue, green, red.
struct tga_color_map {
    uint16_t first_entry = 0;
    std::vector<uint8_t> bgr;
    uint32_t entries() const { return static_cast<uint32_t>(bgr.size() / 3); }
};

// Reads the colour map of `v` from `file` (it seeks to v.map_start). A map present in a
// true-colour or greyscale file is skipped, not read: `map` is left empty.
tga_variant_fault tga_read_color_map(std::FILE* file, const tga_variant& v, tga_color_map& map);

// The unpacker's state at a row boundary: enough to go on from there later.
struct tga_checkpoint {
    int64_t offset = -1;       // file position of the next byte to take
    uint32_t row = 0;          // stored rows before this point
    uint8_t run_left = 0;      // pixels left in the packet in progress (0: none)
    bool in_run = false;       // that packet repeats one pixel (else: raw pixels)
    uint8_t value[3] = {};     // the repeated pixel, as blue, green, red
};

class tga_unpacker {
public:
    tga_unpacker() = default;
    tga_unpacker(const tga_unpacker&) = delete;
    tga_unpacker& operator=(const tga_unpacker&) = delete;

    // Starts at the first pixel of `file` (kept, not closed), which holds the image `v`
    // with colour map `map`. Allocates the read buffer.
    tga_variant_fault start(std::FILE* file, const tga_variant& v, tga_color_map map);

    // The next stored row into `row` (v.row_bytes() bytes): pixels left to right as
    // the image shows them, 3 bytes each, blue, green, red.
    tga_variant_fault unpack_row(uint8_t* row);

    // Passes over `count` stored rows (decoding them, as a run-length file needs).
    tga_variant_fault skip_rows(uint32_t count, uint8_t* scratch_row);

    // The state before the next stored row, and going back (or forward) to one.
    tga_checkpoint checkpoint() const;
    tga_variant_fault restore(const tga_checkpoint& c);
    // For an uncompressed file, the checkpoint of any stored row, found by arithmetic.
    tga_checkpoint stored_row_checkpoint(uint32_t row) const;
    const tga_checkpoint& start_point() const { return start_; }

    const tga_variant& variant() const { return variant_; }
    const tga_color_map& color_map() const { return map_; }
    uint32_t next_row() const { return row_; }   // stored rows handed out so far
    tga_variant_fault fault() const { return fault_; }

    // Size of the read buffer: whole blocks of the file are read at a time.
    static constexpr uint32_t buffer_bytes = 65536;

private:
    tga_variant_fault fail(tga_variant_fault f);
    bool fill(uint32_t wanted);  // at least `wanted` bytes buffered, unless the file ends
    tga_variant_fault ends_here() const;  // why fill() could not
    tga_variant_fault take_pixels(uint8_t* out, uint32_t count);

    std::FILE* file_ = nullptr;
    tga_variant variant_;
    tga_color_map map_;
    std::unique_ptr<uint8_t[]> buf_;
    int64_t buf_offset_ = 0;  // file position of buf_[0]
    uint32_t buf_pos_ = 0;    // next byte to take
    uint32_t buf_end_ = 0;    // bytes held
    bool need_seek_ = true;   // the file is not at buf_offset_ + buf_end_
    bool read_failed_ = false;
    bool seek_failed_ = false;
    uint32_t row_ = 0;
    uint8_t run_left_ = 0;
    bool in_run_ = false;
    uint8_t value_[3] = {};
    tga_checkpoint start_;
    tga_variant_fault fault_ = tga_variant_fault::ok;
};

// Reads and checks the header of `file` from its current position, reads the colour
// map and starts `unpacker` at the first pixel. A fault here is a fault of the header.
tga_variant_fault tga_open_variant(std::FILE* file, tga_unpacker& unpacker);

// Checkpoints saved during one forward scan: stored row 0 and every stored row r with
// (height - r) a multiple of rows_per_entry, which are where the blocks of a file read
// bottom row first begin. Memory: height / rows_per_entry + 2 checkpoints.
class tga_row_index {
public:
    tga_row_index(uint16_t height, uint32_t rows_per_entry);

    // Records the unpacker's checkpoint when its next row is one to record.
    tga_variant_fault note(const tga_unpacker& unpacker);

    // From the unpacker's start, unpacks every stored row (into scratch_row, 3 x width
    // bytes) and notes the checkpoints on the way; the first fault of the pixel data
    // ends it. Ends at the start again. An uncompressed file is not read: its
    // checkpoints are computed.
    tga_variant_fault build(tga_unpacker& unpacker, uint8_t* scratch_row);

    // The last recorded checkpoint at or before stored row `row`. Stored row 0 is
    // always recorded once note() or build() has run.
    const tga_checkpoint& at_or_before(uint32_t row) const;

    bool due(uint32_t row) const;
    std::size_t size() const { return points_.size(); }

private:
    uint16_t height_;
    uint32_t every_;
    std::vector<tga_checkpoint> points_;  // in order of their rows
    tga_checkpoint none_;
};

}  // namespace tetrapal
