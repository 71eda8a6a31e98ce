// Colour selection: maps a working colour to a palette index through the
// partition. The answer is the vertex with the largest barycentric weight in
// the leaf that holds the colour. A 64 KiB cache keyed by the colour reduced to
// 5-6-5 bits remembers the index found for the first colour of each key.
#pragma once

#include <cstdint>
#include <memory>

#include "tetrapal/palette/partition.h"
#include "tetrapal/tetrapal.h"

namespace tetrapal {

constexpr uint32_t select_cache_size = 65536;
constexpr uint8_t select_cache_empty = 255;  // no index found yet for this key

// Creates the cache, one byte per key, with every byte select_cache_empty (a
// cache from an earlier call is replaced). 0 on success, nonzero when memory is
// short.
int16_t alloc_select_cache(std::unique_ptr<uint8_t[]>& select_cache);

// Cache key: bits 0-4 R >> 7, bits 5-10 G >> 6, bits 11-15 B >> 7.
inline uint32_t select_key(const color& p)
{
    // Each part shifted and masked into place in 32 bits; the masks keep the
    // bits a 16-bit view of the level would give, negative levels included.
    const auto r = static_cast<uint32_t>(int32_t{p.c[ch_red]});
    const auto g = static_cast<uint32_t>(int32_t{p.c[ch_green]});
    const auto b = static_cast<uint32_t>(int32_t{p.c[ch_blue]});
    return (r >> 7 & 0x1Fu) | (g >> 1 & 0x7E0u) | (b << 4 & 0xF800u);
}

// Palette index for p (each channel 0..4080) found in the partition, no cache.
uint8_t search_color(const partition& part, const color& p);

// Searches p, remembers the index for `key` in `cache` and returns it. The
// cache's slow path, kept out of line so that the callers' loops stay small.
// The colour is taken by value: a caller's colour then needs no place in
// memory unless the cache misses.
uint8_t search_and_remember(const partition& part, uint8_t* cache, uint32_t key, color p);

// Palette index for p through `cache` (not null): the index remembered for
// p's key, or else the one searched, remembered for the key (an index of
// select_cache_empty is thereby never remembered).
inline uint8_t select_cached(const partition& part, const color& p, uint8_t* cache)
{
    const uint32_t key = select_key(p);
    const uint8_t v = cache[key];
    if (v != select_cache_empty) [[likely]] return v;
    return search_and_remember(part, cache, key, p);
}

// Palette index for p: through `cache`, or searched alone when there is no
// cache (fast_select off).
inline uint8_t select_color(const partition& part, const color& p, uint8_t* cache)
{
    return cache == nullptr ? search_color(part, p) : select_cached(part, p, cache);
}

}  // namespace tetrapal
