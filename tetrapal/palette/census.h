// Colour census: one pass over the source image that counts the pixels of each
// distinct colour after the input tone table and a per-channel quantisation.
// At most 8000 colours are kept, in 2111 hash chains; entries are numbered from
// 8000 downward in the order the colours are first met, and the number 0 means
// "no entry" (the end of a chain or of a leaf's colour list).
#pragma once

#include <cstdint>
#include <memory>

namespace tetrapal {

constexpr int16_t census_size = 8000;     // entries 1..8000; entry 0 is never used
constexpr uint16_t census_chains = 2111;  // hash chain heads
constexpr uint32_t count_mask = 0xFFFFFF; // pixel counts are 24 bits and wrap

// One census entry, 64 bits. The count is 24 bits, kept as a low 16-bit word
// and a high byte; `next` links the hash chain and, during palette generation,
// the colour list of the leaf the colour hangs on.
struct census_entry {
    uint8_t rgb[3];      // red, green, blue after masking
    uint8_t count_high;  // bits 16..23 of the pixel count
    uint16_t count_low;  // bits 0..15 of the pixel count
    uint16_t next;       // next entry number, 0 for none
};
static_assert(sizeof(census_entry) == 8);

// The 24-bit pixel count of an entry.
inline uint32_t entry_count(const census_entry& e)
{
    return static_cast<uint32_t>(e.count_high) << 16 | e.count_low;
}

// The census tables: exist only while an adaptive palette is generated.
extern std::unique_ptr<census_entry[]> color_census;  // census_size + 1 entries
extern std::unique_ptr<uint16_t[]> census_hash;       // census_chains heads
// Entry numbers not yet handed out: the entries in use are census_free + 1 to
// 8000. Outlives the tables, for the final report.
extern int16_t census_free;
// Channel masks: 0xFF shifted left by red_shift, green_shift, blue_shift.
extern uint8_t red_mask;
extern uint8_t green_mask;
extern uint8_t blue_mask;

// Creates census_hash, then color_census, zero-filled. 0 on success, 1 when the
// memory cannot be had.
int16_t census_create();

// Releases both census tables (census_free is kept).
void census_release();

// Counts one pixel. p holds R, G, B after the input tone table and is masked in
// place. 0 when the colour was counted, 1 when it is new and the table is full
// (the pixel is then not counted).
int16_t census_add(uint8_t* p);

// The census pass over the image, whose caller hands it the rows top row first:
// census_start once (the tables created, census_free at 8000 or what earlier
// census_add calls left, the masks set), census_put_row for each row (blue,
// green, red per pixel, as the Targa reader hands it out), census_stop at the
// end. Every pixel counts as through input_tone and census_add.
void census_start();
void census_put_row(const uint8_t* row, int16_t width);
void census_stop();

}  // namespace tetrapal
