// Colour census: one pass over the source image that counts the pixels of each
// distinct colour after the input tone table and a per-channel quantisation.
// At most 8000 colours are kept, in 2111 hash chains; entries are numbered from
// 8000 downward in the order the colours are first met, and the number 0 means
// "no entry" (the end of a chain or of a leaf's colour list).
#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "tetrapal/palette/tone_tables.h"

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

// The tables of one census pass. A table per channel gives the masked level
// and its part of the key (input tone, mask and shift in one look-up), and a
// table over all keys tells whether a colour is in the census (and, for
// narrow keys, which entry holds it), so that no chain is walked for a colour
// that is not there, which is what most pixels of a rich image are once the
// census is full. Without them (shifts and masks that disagree, or no memory
// for the key table) every pixel goes through census_add.
struct census_pass {
    bool by_key = false;
    uint32_t rs = 0, gs = 0, bs = 0;
    tone_table input_tone{};  // the tone every sample of the pass goes through
    std::array<uint8_t, 256> level_r{}, level_g{}, level_b{};
    std::array<uint32_t, 256> key_r{}, key_g{}, key_b{};
    std::unique_ptr<uint16_t[]> where;    // entry number of every key, 0 for none
    std::unique_ptr<uint64_t[]> present;  // one bit per key: set for keys in the census
};

// The census of one run.
struct census_table {
    // The tables: exist only while an adaptive palette is generated.
    std::unique_ptr<census_entry[]> color_census;  // census_size + 1 entries
    std::unique_ptr<uint16_t[]> census_hash;       // census_chains heads
    // Entry numbers not yet handed out: the entries in use are census_free + 1 to
    // 8000. Outlives the tables, for the final report.
    int16_t census_free = census_size;
    // Low bits of each level discarded (the settings' shifts) and the channel
    // masks they give: 0xFF shifted left by the shift.
    int16_t red_shift = 0;
    int16_t green_shift = 0;
    int16_t blue_shift = 0;
    uint8_t red_mask = 0xFF;
    uint8_t green_mask = 0xFF;
    uint8_t blue_mask = 0xFF;
    census_pass pass;
};

// Creates census_hash, then color_census, zero-filled. 0 on success, 1 when the
// memory cannot be had.
int16_t census_create(census_table& cen);

// Releases both census tables (census_free is kept).
void census_release(census_table& cen);

// Counts one pixel. p holds R, G, B after the input tone table and is masked in
// place. 0 when the colour was counted, 1 when it is new and the table is full
// (the pixel is then not counted).
int16_t census_add(census_table& cen, uint8_t* p);

// The census pass over the image, whose caller hands it the rows top row first:
// census_start once (the tables created, census_free at 8000 or what earlier
// census_add calls left, the shifts and masks set), census_put_row for each row
// (blue, green, red per pixel, as the Targa reader hands it out), census_stop at
// the end. Every pixel counts as through input_tone and census_add.
void census_start(census_table& cen, const tone_table& input_tone);
void census_put_row(census_table& cen, const uint8_t* row, int32_t width);
void census_stop(census_table& cen);

}  // namespace tetrapal
