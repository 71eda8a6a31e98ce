// Measures shared by the adaptive and the fixed palette generation: the
// weighted length of an edge between two palette colours, the level of its
// midpoint, and the smallest error that still counts.
#pragma once

#include <cstdint>

#include "tetrapal/palette/palette_engine.h"

namespace tetrapal {

// The error of a record and the edge that gives it, as two vertex numbers (e0
// is the vertex in the lower slot).
struct edge_result {
    uint16_t error;
    uint8_t e0;
    uint8_t e1;
};

// The six vertex-slot pairs of a tetrahedron, in the order its edges are
// compared: among equal errors the first pair wins.
constexpr int edge_pairs[6][2] = {{0, 1}, {0, 2}, {0, 3}, {1, 2}, {1, 3}, {2, 3}};

// Channel weight wR, wG or wB, and their sum wS.
uint16_t weight_of(const palette_engine& pe, int ch);
uint16_t weight_sum(const palette_engine& pe);

// Weighted edge length wR|dR| + wG|dG| + wB|dB| between palette colours a and b,
// kept to 16 bits (at most 40800 for weights that sum to 10).
uint16_t edge_dist(const palette_engine& pe, uint8_t a, uint8_t b);

// Level 0..255 of channel ch at the midpoint of a and b: the unsigned 16-bit sum
// of the two sixteenths shifted right by 5.
uint16_t midpoint_level(const palette_engine& pe, uint8_t a, uint8_t b, int ch);

// wS x min_error kept to 16 bits: a worst edge below it makes a record's error 0.
int16_t error_threshold(const palette_engine& pe);

// 32-bit product that wraps instead of overflowing.
int32_t wrap_mul32(int32_t a, int32_t b);

// The worst of the six edges of record k by `measure` (the adaptive or the fixed
// edge error), strictly greater replacing, so that among equal errors the first pair
// wins; an error below the threshold reads as 0. A record with children gives 0 with
// its first edge, a number not in use {0, 0, 0}.
template <uint16_t (*measure)(const palette_engine&, uint8_t, uint8_t)>
edge_result worst_edge(const palette_engine& pe, int16_t k)
{
    const tetra* t = tetra_record(pe.part, k);
    if (t == nullptr) {
        return edge_result{0, 0, 0};
    }
    edge_result r{0, t->vertex[0], t->vertex[1]};
    if (has_children(*t)) {
        return r;
    }
    for (const auto& pair : edge_pairs) {
        const uint8_t a = t->vertex[pair[0]];
        const uint8_t b = t->vertex[pair[1]];
        const uint16_t e = measure(pe, a, b);
        if (e > r.error) {
            r = edge_result{e, a, b};
        }
    }
    if (error_threshold(pe) > r.error) {
        r.error = 0;
    }
    return r;
}

}  // namespace tetrapal
