// Fixed palette generation: grows the partition from geometry alone.
#include "tetrapal/palette/fixed.h"

#include <cstdio>
#include <new>


namespace tetrapal {

namespace {

constexpr int16_t fixed_colors = 256;
constexpr int16_t first_centre = lattice_colors;  // colours 64..90: the sub-cube centres
constexpr int16_t centred_colors = lattice_colors + cube_count;

// Brings leaf_error up to date for the leaves among records from..tetra_free+1.
void update_leaf_errors(palette_engine& pe, int16_t from)
{
    for (int16_t k = from; k > pe.part.tetra_free; --k) {
        const tetra* t = tetra_record(pe.part, k);
        if (t != nullptr && !has_children(*t)) {
            pe.leaf_error[static_cast<size_t>(k)] = fixed_error(pe, k).error;
        }
    }
    pe.error_mark = pe.part.tetra_free;
}

}  // namespace

uint16_t fixed_edge_error(const palette_engine& pe, uint8_t a, uint8_t b)
{
    const uint16_t dist = edge_dist(pe, a, b);
    const auto s = static_cast<uint16_t>(midpoint_level(pe, a, b, ch_red) +
                                         midpoint_level(pe, a, b, ch_green) +
                                         midpoint_level(pe, a, b, ch_blue));
    const auto lum = static_cast<uint16_t>(uint32_t{s} * weight_of(pe, ch_blue) / weight_sum(pe));
    // Negative when the blue-weighted brightness passes 510: such an edge then
    // reads as a very large unsigned error.
    const int32_t f = 510 - int32_t{lum};
    return static_cast<uint16_t>(static_cast<int16_t>(wrap_mul32(dist, f) >> 8));
}

edge_result fixed_error(const palette_engine& pe, int16_t k)
{
    return worst_edge<fixed_edge_error>(pe, k);
}

int16_t split_cube_diagonals(palette_engine& pe)
{
    for (int16_t q = 0; q < cube_count; ++q) {
        const tetra* t = tetra_record(pe.part, pe.part.root_tetra[q][0]);
        if (t == nullptr ||
            split_edge(pe.part, static_cast<int16_t>(first_centre + q), t->vertex[0], t->vertex[1]) != 0) {
            return -1;
        }
    }
    return 0;
}

int16_t generate_fixed(palette_engine& pe)
{
    pe.leaf_error.reset(new (std::nothrow) uint16_t[tetra_count + 1]());
    if (!pe.leaf_error) {
        return 0;
    }
    // The pool always has room for the 27 diagonals; a split that fails here
    // means memory ran out and would leave a half-split record, so it ends the
    // generation.
    if (split_cube_diagonals(pe) != 0) {
        pe.leaf_error.reset();
        return 0;
    }
    int16_t c = centred_colors;
    update_leaf_errors(pe, tetra_count);
    say_progress(pe, "Generating Palette.\n");

    while (c < fixed_colors) {
        // The leaf with the largest error; the oldest wins a tie, and error 0
        // never qualifies.
        int16_t kept = 0;
        uint16_t best = 0;
        for (int16_t k = tetra_count; k > pe.part.tetra_free; --k) {
            const tetra* t = tetra_record(pe.part, k);
            if (t == nullptr || has_children(*t)) {
                continue;
            }
            if (pe.leaf_error[static_cast<size_t>(k)] > best) {
                best = pe.leaf_error[static_cast<size_t>(k)];
                kept = k;
            }
        }
        if (kept == 0) {
            break;
        }
        const edge_result r = fixed_error(pe, kept);
        const int16_t status = split_edge(pe.part, c, r.e0, r.e1);
        c = static_cast<int16_t>(c + 1);
        if (status != 0) {
            pe.leaf_error.reset();
            return 0;
        }
        update_leaf_errors(pe, pe.error_mark);
    }

    pe.leaf_error.reset();
    say_progress(pe, "Converting Image.\n");
    return c;
}

}  // namespace tetrapal
