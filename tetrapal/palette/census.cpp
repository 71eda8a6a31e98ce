// Colour census: hash table of the image's quantised colours with pixel counts.
#include "tetrapal/palette/census.h"

#include <array>
#include <new>

#include "tetrapal/shell/tone_tables.h"
#include "tetrapal/tetrapal.h"

namespace tetrapal {

std::unique_ptr<census_entry[]> color_census;
std::unique_ptr<uint16_t[]> census_hash;
int16_t census_free = census_size;
uint8_t red_mask = 0xFF;
uint8_t green_mask = 0xFF;
uint8_t blue_mask = 0xFF;

int16_t census_create()
{
    census_hash.reset(new (std::nothrow) uint16_t[census_chains]());
    if (!census_hash) {
        return 1;
    }
    color_census.reset(new (std::nothrow) census_entry[census_size + 1]());
    if (!color_census) {
        return 1;
    }
    return 0;
}

void census_release()
{
    census_stop();
    color_census.reset();
    census_hash.reset();
}

namespace {

// One more pixel on an entry: 24 bits, the low word carrying into the high byte.
inline void count_pixel(census_entry& e)
{
    e.count_low = static_cast<uint16_t>(e.count_low + 1);
    if (e.count_low == 0) {
        e.count_high = static_cast<uint8_t>(e.count_high + 1);
    }
}

// A new colour at entry census_free, at the head of chain h.
inline uint16_t new_entry(const uint8_t* p, uint16_t h)
{
    const auto i = static_cast<uint16_t>(census_free);
    census_free = static_cast<int16_t>(census_free - 1);
    census_entry& e = color_census[i];
    e.rgb[0] = p[0];
    e.rgb[1] = p[1];
    e.rgb[2] = p[2];
    e.count_high = 0;
    e.count_low = 1;
    e.next = census_hash[h];
    census_hash[h] = i;
    return i;
}

}  // namespace

int16_t census_add(uint8_t* p)
{
    p[0] &= red_mask;
    p[1] &= green_mask;
    p[2] &= blue_mask;

    // The kept bits of red, green and blue side by side, red highest.
    const auto rs = static_cast<uint32_t>(red_shift);
    const auto gs = static_cast<uint32_t>(green_shift);
    const auto bs = static_cast<uint32_t>(blue_shift);
    const uint32_t key = ((uint32_t{p[0]} >> rs) << (8 - gs) | uint32_t{p[1]} >> gs) << (8 - bs) |
                         uint32_t{p[2]} >> bs;
    const auto h = static_cast<uint16_t>(key % census_chains);

    for (uint16_t i = census_hash[h]; i != 0; i = color_census[i].next) {
        census_entry& e = color_census[i];
        if (e.rgb[0] == p[0] && e.rgb[1] == p[1] && e.rgb[2] == p[2]) {
            count_pixel(e);
            return 0;
        }
    }

    if (census_free < 1) {
        return 1;
    }
    new_entry(p, h);
    return 0;
}

namespace {

// The channel masks are the ones the shifts give, so that the key of a masked
// colour names it alone.
bool masks_match_shifts()
{
    const int16_t shifts[3] = {red_shift, green_shift, blue_shift};
    const uint8_t masks[3] = {red_mask, green_mask, blue_mask};
    for (int ch = 0; ch < 3; ++ch) {
        if (shifts[ch] < 0 || shifts[ch] > 4) {
            return false;
        }
        if (masks[ch] != static_cast<uint8_t>(0xFF << shifts[ch])) {
            return false;
        }
    }
    return true;
}

// Keys of up to this many bits get an index of entry numbers; wider keys a
// presence bitmap in front of the chains.
constexpr uint32_t max_index_bits = 18;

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
    std::array<uint8_t, 256> level_r{}, level_g{}, level_b{};
    std::array<uint32_t, 256> key_r{}, key_g{}, key_b{};
    std::unique_ptr<uint16_t[]> where;    // entry number of every key, 0 for none
    std::unique_ptr<uint64_t[]> present;  // one bit per key: set for keys in the census
};
census_pass pass;

uint32_t key_of(const census_entry& e)
{
    return (uint32_t{e.rgb[0]} >> pass.rs) << (16 - pass.gs - pass.bs) |
           (uint32_t{e.rgb[1]} >> pass.gs) << (8 - pass.bs) | uint32_t{e.rgb[2]} >> pass.bs;
}

void mark(uint32_t key)
{
    pass.present[key >> 6] |= uint64_t{1} << (key & 63);
}

void rows_by_pixel(const uint8_t* row, int16_t width)
{
    // Source pixels are blue, green, red; the census works in R, G, B.
    for (int16_t x = 0; x < width; ++x, row += 3) {
        uint8_t p[3] = {input_tone[row[2]], input_tone[row[1]], input_tone[row[0]]};
        census_add(p);
    }
}

}  // namespace

void census_start()
{
    census_stop();
    if (!masks_match_shifts()) return;
    pass.rs = static_cast<uint32_t>(red_shift);
    pass.gs = static_cast<uint32_t>(green_shift);
    pass.bs = static_cast<uint32_t>(blue_shift);
    const uint32_t key_bits = 24 - pass.rs - pass.gs - pass.bs;
    const uint32_t keys = uint32_t{1} << key_bits;
    for (uint32_t v = 0; v < 256; ++v) {
        pass.level_r[v] = static_cast<uint8_t>(input_tone[v] & red_mask);
        pass.level_g[v] = static_cast<uint8_t>(input_tone[v] & green_mask);
        pass.level_b[v] = static_cast<uint8_t>(input_tone[v] & blue_mask);
        pass.key_r[v] = (uint32_t{pass.level_r[v]} >> pass.rs) << (16 - pass.gs - pass.bs);
        pass.key_g[v] = (uint32_t{pass.level_g[v]} >> pass.gs) << (8 - pass.bs);
        pass.key_b[v] = uint32_t{pass.level_b[v]} >> pass.bs;
    }
    if (key_bits <= max_index_bits) {
        pass.where.reset(new (std::nothrow) uint16_t[keys]());
        if (!pass.where) return;
        for (int16_t i = census_size; i > census_free; --i) {
            pass.where[key_of(color_census[static_cast<std::size_t>(i)])] = static_cast<uint16_t>(i);
        }
    } else {
        pass.present.reset(new (std::nothrow) uint64_t[keys / 64]());
        if (!pass.present) return;
        for (int16_t i = census_size; i > census_free; --i) {
            mark(key_of(color_census[static_cast<std::size_t>(i)]));
        }
    }
    pass.by_key = true;
}

// The same counts, entries and chains as census_add pixel by pixel.
void census_put_row(const uint8_t* row, int16_t width)
{
    if (!pass.by_key) {
        rows_by_pixel(row, width);
        return;
    }
    const auto& key_r = pass.key_r;
    const auto& key_g = pass.key_g;
    const auto& key_b = pass.key_b;
    if (pass.where) {
        uint16_t* const where = pass.where.get();
        for (int16_t x = 0; x < width; ++x, row += 3) {
            const uint32_t key = key_r[row[2]] | key_g[row[1]] | key_b[row[0]];
            const uint16_t i = where[key];
            if (i != 0) {
                count_pixel(color_census[i]);
            } else if (census_free >= 1) {
                const uint8_t p[3] = {pass.level_r[row[2]], pass.level_g[row[1]], pass.level_b[row[0]]};
                where[key] = new_entry(p, static_cast<uint16_t>(key % census_chains));
            }
        }
        return;
    }
    for (int16_t x = 0; x < width; ++x, row += 3) {
        const uint32_t key = key_r[row[2]] | key_g[row[1]] | key_b[row[0]];
        const uint8_t p[3] = {pass.level_r[row[2]], pass.level_g[row[1]], pass.level_b[row[0]]};
        const auto h = static_cast<uint16_t>(key % census_chains);
        if ((pass.present[key >> 6] >> (key & 63) & 1) != 0) {
            for (uint16_t i = census_hash[h]; i != 0; i = color_census[i].next) {
                census_entry& e = color_census[i];
                if (e.rgb[0] == p[0] && e.rgb[1] == p[1] && e.rgb[2] == p[2]) {
                    count_pixel(e);
                    break;
                }
            }
        } else if (census_free >= 1) {
            new_entry(p, h);
            mark(key);
        }
    }
}

void census_stop()
{
    pass.by_key = false;
    pass.where.reset();
    pass.present.reset();
}

}  // namespace tetrapal
