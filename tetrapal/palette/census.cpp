// Colour census: hash table of the image's quantised colours with pixel counts.
#include "tetrapal/palette/census.h"

#include <array>
#include <new>


namespace tetrapal {

// On failure of the second allocation the first table stays in cen, for census_release to free.
// The numbering, shifts and masks are not set here and must be right before the first pixel is
// counted.
int16_t census_create(census_table& cen)
{
    // The zero fill matters: 0 ends a chain, so every chain starts out empty.
    cen.census_hash.reset(new (std::nothrow) uint16_t[census_chains]());
    if (!cen.census_hash) {
        return 1;
    }
    // One entry more than census_size, so that the numbers 1 to 8000 index the array directly and
    // 0 stays free as the end mark.
    cen.color_census.reset(new (std::nothrow) census_entry[census_size + 1]());
    if (!cen.color_census) {
        return 1;
    }
    return 0;
}

void census_release(census_table& cen)
{
    // The key tables go first, since the entry numbers in them mean nothing without color_census.
    census_stop(cen);
    cen.color_census.reset();
    cen.census_hash.reset();
}

namespace {

// One more pixel on an entry: 24 bits, the low word carrying into the high byte.
inline void count_pixel(census_entry& e)
{
    e.count_low = static_cast<uint16_t>(e.count_low + 1);
    // A low word of 0 after the increment means it has just wrapped: a count of 0x00FFFF becomes
    // 0x010000. Past 0xFFFFFF the whole count returns to 0.
    if (e.count_low == 0) {
        e.count_high = static_cast<uint8_t>(e.count_high + 1);
    }
}

// A new colour at entry cen.census_free, at the head of chain h.
inline uint16_t new_entry(census_table& cen, const uint8_t* p, uint16_t h)
{
    // The caller has checked that census_free is at least 1 and that the colour has no entry yet;
    // entry 0 would read as the end of a chain.
    const auto i = static_cast<uint16_t>(cen.census_free);
    cen.census_free = static_cast<int16_t>(cen.census_free - 1);
    census_entry& e = cen.color_census[i];
    e.rgb[0] = p[0];
    e.rgb[1] = p[1];
    e.rgb[2] = p[2];
    e.count_high = 0;
    e.count_low = 1;
    // The old head is saved in the new entry before the head is overwritten, or the rest of the
    // chain would be lost.
    e.next = cen.census_hash[h];
    cen.census_hash[h] = i;
    return i;
}

}  // namespace

int16_t census_add(census_table& cen, uint8_t* p)
{
    p[0] &= cen.red_mask;
    p[1] &= cen.green_mask;
    p[2] &= cen.blue_mask;

    // The kept bits of red, green and blue side by side, red highest.
    const auto rs = static_cast<uint32_t>(cen.red_shift);
    const auto gs = static_cast<uint32_t>(cen.green_shift);
    const auto bs = static_cast<uint32_t>(cen.blue_shift);
    // With all shifts at 3, white is masked to 248 per channel, each giving 31, so the key is 31 x
    // 1024 + 31 x 32 + 31 = 32767 and the chain 32767 % 2111 = 1102.
    const uint32_t key = ((uint32_t{p[0]} >> rs) << (8 - gs) | uint32_t{p[1]} >> gs) << (8 - bs) |
                         uint32_t{p[2]} >> bs;
    const auto h = static_cast<uint16_t>(key % census_chains);

    for (uint16_t i = cen.census_hash[h]; i != 0; i = cen.color_census[i].next) {
        census_entry& e = cen.color_census[i];
        // Different keys can share a chain, so the whole colour is compared, not just the chain
        // number.
        if (e.rgb[0] == p[0] && e.rgb[1] == p[1] && e.rgb[2] == p[2]) {
            count_pixel(e);
            return 0;
        }
    }

    // Tested only after the search, so that a full table still counts pixels of the colours it
    // already holds.
    if (cen.census_free < 1) {
        return 1;
    }
    new_entry(cen, p, h);
    return 0;
}

namespace {

// The channel masks are the ones the shifts give, so that the key of a masked
// colour names it alone.
bool masks_match_shifts(const census_table& cen)
{
    const int16_t shifts[3] = {cen.red_shift, cen.green_shift, cen.blue_shift};
    const uint8_t masks[3] = {cen.red_mask, cen.green_mask, cen.blue_mask};
    for (int ch = 0; ch < 3; ++ch) {
        if (shifts[ch] < 0 || shifts[ch] > 4) {
            return false;
        }
        // The cast drops what is shifted past bit 7: for shift 3, 0x7F8 becomes 0xF8.
        if (masks[ch] != static_cast<uint8_t>(0xFF << shifts[ch])) {
            return false;
        }
    }
    return true;
}

// Keys of up to this many bits get an index of entry numbers; wider keys a
// presence bitmap in front of the chains.
constexpr uint32_t max_index_bits = 18;


// Must give the same key as census_add and as the parts key_r, key_g and key_b combined; otherwise
// an existing entry would be registered under a key that no pixel looks up.
uint32_t key_of(const census_pass& pass, const census_entry& e)
{
    return (uint32_t{e.rgb[0]} >> pass.rs) << (16 - pass.gs - pass.bs) |
           (uint32_t{e.rgb[1]} >> pass.gs) << (8 - pass.bs) | uint32_t{e.rgb[2]} >> pass.bs;
}

void mark(census_pass& pass, uint32_t key)
{
    // The upper bits choose the 64-bit word and the low six the bit in it: key 1000 is bit 40 of
    // word 15.
    pass.present[key >> 6] |= uint64_t{1} << (key & 63);
}

void rows_by_pixel(census_table& cen, const uint8_t* row, int32_t width)
{
    // Source pixels are blue, green, red; the census works in R, G, B.
    for (int32_t x = 0; x < width; ++x, row += 3) {
        const tone_table& tone = cen.pass.input_tone;
        // A local copy, because census_add masks its argument in place and the caller's row is
        // const.
        uint8_t p[3] = {tone[row[2]], tone[row[1]], tone[row[0]]};
        census_add(cen, p);
    }
}

}  // namespace

void census_start(census_table& cen, const tone_table& input_tone)
{
    // Clears by_key, so that each early return below leaves the pass working pixel by pixel.
    census_stop(cen);
    cen.pass.input_tone = input_tone;
    if (!masks_match_shifts(cen)) return;
    cen.pass.rs = static_cast<uint32_t>(cen.red_shift);
    cen.pass.gs = static_cast<uint32_t>(cen.green_shift);
    cen.pass.bs = static_cast<uint32_t>(cen.blue_shift);
    // Between 12 and 24 bits, as each shift is 0 to 4. Shifts of 2, 2, 2 give 18 bits and still
    // use the index; shifts of 0 give 24 bits and a bitmap of 262144 words.
    const uint32_t key_bits = 24 - cen.pass.rs - cen.pass.gs - cen.pass.bs;
    const uint32_t keys = uint32_t{1} << key_bits;
    for (uint32_t v = 0; v < 256; ++v) {
        cen.pass.level_r[v] = static_cast<uint8_t>(input_tone[v] & cen.red_mask);
        cen.pass.level_g[v] = static_cast<uint8_t>(input_tone[v] & cen.green_mask);
        cen.pass.level_b[v] = static_cast<uint8_t>(input_tone[v] & cen.blue_mask);
        // The three parts occupy separate bits, so census_put_row can join them with a plain OR.
        cen.pass.key_r[v] = (uint32_t{cen.pass.level_r[v]} >> cen.pass.rs) << (16 - cen.pass.gs - cen.pass.bs);
        cen.pass.key_g[v] = (uint32_t{cen.pass.level_g[v]} >> cen.pass.gs) << (8 - cen.pass.bs);
        cen.pass.key_b[v] = uint32_t{cen.pass.level_b[v]} >> cen.pass.bs;
    }
    if (key_bits <= max_index_bits) {
        cen.pass.where.reset(new (std::nothrow) uint16_t[keys]());
        if (!cen.pass.where) return;
        // Colours entered by earlier census_add calls are registered too, or their next pixel
        // would create a second entry.
        for (int16_t i = census_size; i > cen.census_free; --i) {
            cen.pass.where[key_of(cen.pass, cen.color_census[static_cast<std::size_t>(i)])] = static_cast<uint16_t>(i);
        }
    } else {
        cen.pass.present.reset(new (std::nothrow) uint64_t[keys / 64]());
        if (!cen.pass.present) return;
        for (int16_t i = census_size; i > cen.census_free; --i) {
            mark(cen.pass, key_of(cen.pass, cen.color_census[static_cast<std::size_t>(i)]));
        }
    }
    // Set last, once the level, key and lookup tables are all filled.
    cen.pass.by_key = true;
}

// The same counts, entries and chains as census_add pixel by pixel.
void census_put_row(census_table& cen, const uint8_t* row, int32_t width)
{
    if (!cen.pass.by_key) {
        rows_by_pixel(cen, row, width);
        return;
    }
    const auto& key_r = cen.pass.key_r;
    const auto& key_g = cen.pass.key_g;
    const auto& key_b = cen.pass.key_b;
    if (cen.pass.where) {
        uint16_t* const where = cen.pass.where.get();
        for (int32_t x = 0; x < width; ++x, row += 3) {
            const uint32_t key = key_r[row[2]] | key_g[row[1]] | key_b[row[0]];
            // The index replaces the chain walk, but new_entry below still links the chains, which
            // keeps them usable by census_add. Once the census is full, a colour without an entry
            // is passed over and its index stays 0.
            const uint16_t i = where[key];
            if (i != 0) {
                count_pixel(cen.color_census[i]);
            } else if (cen.census_free >= 1) {
                const uint8_t p[3] = {cen.pass.level_r[row[2]], cen.pass.level_g[row[1]], cen.pass.level_b[row[0]]};
                where[key] = new_entry(cen, p, static_cast<uint16_t>(key % census_chains));
            }
        }
        return;
    }
    for (int32_t x = 0; x < width; ++x, row += 3) {
        const uint32_t key = key_r[row[2]] | key_g[row[1]] | key_b[row[0]];
        const uint8_t p[3] = {cen.pass.level_r[row[2]], cen.pass.level_g[row[1]], cen.pass.level_b[row[0]]};
        const auto h = static_cast<uint16_t>(key % census_chains);
        // A set bit means the colour has an entry in chain h, so the walk finds it; a clear bit
        // saves walking the chain in vain.
        if ((cen.pass.present[key >> 6] >> (key & 63) & 1) != 0) {
            for (uint16_t i = cen.census_hash[h]; i != 0; i = cen.color_census[i].next) {
                census_entry& e = cen.color_census[i];
                if (e.rgb[0] == p[0] && e.rgb[1] == p[1] && e.rgb[2] == p[2]) {
                    count_pixel(e);
                    break;
                }
            }
        } else if (cen.census_free >= 1) {
            new_entry(cen, p, h);
            // Without this mark the colour's next pixel would take another entry.
            mark(cen.pass, key);
        }
    }
}

void census_stop(census_table& cen)
{
    // Entries, chains and input_tone are kept; only the lookup by key ends.
    cen.pass.by_key = false;
    cen.pass.where.reset();
    cen.pass.present.reset();
}

}  // namespace tetrapal
