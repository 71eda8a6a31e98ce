// Adaptive palette generation over the colour census.
#include "tetrapal/palette/adaptive.h"

#include <cstdio>
#include <memory>
#include <new>

#include "tetrapal/palette/census.h"
#include "tetrapal/palette/edge_measure.h"
#include "tetrapal/palette/partition.h"
#include "tetrapal/tetrapal.h"

namespace tetrapal {

namespace {

// The colour of a census entry in working units.
color entry_color(const census_entry& e)
{
    return color{{static_cast<int16_t>(e.rgb[0] * 16), static_cast<int16_t>(e.rgb[1] * 16),
                  static_cast<int16_t>(e.rgb[2] * 16)}};
}

// Puts census entry i at the front of the colour list of leaf k, adds its pixels
// to the leaf, and computes the leaf's error when it has none cached.
void hang_entry(palette_engine& pe, int16_t k, uint16_t i)
{
    leaf_stat& s = pe.leaf_stats[static_cast<size_t>(k)];
    census_entry& e = pe.census.color_census[i];
    if (s.error == 0) {
        s.error = edge_error(pe, k).error;
    }
    e.next = s.head;
    s.head = i;
    s.count = (s.count + entry_count(e)) & count_mask;
}

void release_tables(palette_engine& pe)
{
    pe.leaf_stats.reset();
    census_release(pe.census);
}

}  // namespace

uint16_t adaptive_edge_error(const palette_engine& pe, uint8_t a, uint8_t b)
{
    const uint16_t dist = edge_dist(pe, a, b);
    // Brightness of the midpoint in levels, weighted by the channel weights.
    const uint32_t levels = uint32_t{weight_of(pe, ch_red)} * midpoint_level(pe, a, b, ch_red) +
                            uint32_t{weight_of(pe, ch_green)} * midpoint_level(pe, a, b, ch_green) +
                            uint32_t{weight_of(pe, ch_blue)} * midpoint_level(pe, a, b, ch_blue);
    const auto lum = static_cast<uint16_t>(levels / weight_sum(pe));
    // Darker edges weigh more: 510 at black down to 255 at white, times the
    // distribution in percent.
    const int32_t f = wrap_mul32(510 - int32_t{lum}, pe.cfg.distribution) / 100;
    return static_cast<uint16_t>(static_cast<int16_t>(wrap_mul32(dist, f) >> 12));
}

edge_result edge_error(const palette_engine& pe, int16_t k)
{
    return worst_edge<adaptive_edge_error>(pe, k);
}

void assign_colors(palette_engine& pe)
{
    for (int16_t i = census_size; i > pe.census.census_free; --i) {
        const auto n = static_cast<uint16_t>(i);
        hang_entry(pe, locate_leaf(pe.part, entry_color(pe.census.color_census[n])), n);
    }
}

namespace {

// Moves the colours of record k, when it has colours and children, onto its
// children and clears it.
void redistribute_record(palette_engine& pe, int16_t k)
{
    leaf_stat& s = pe.leaf_stats[static_cast<size_t>(k)];
    const tetra* t = tetra_record(pe.part, k);
    if (s.head == 0 || t == nullptr || !has_children(*t)) {
        return;
    }
    // The children of a just-split leaf are leaves: one step down suffices.
    uint16_t i = s.head;
    while (i != 0) {
        const uint16_t next = pe.census.color_census[i].next;
        hang_entry(pe, descend(pe.part, k, entry_color(pe.census.color_census[i])), i);
        i = next;
    }
    s = leaf_stat{0, 0, 0};
}

}  // namespace

void redistribute_colors(palette_engine& pe)
{
    for (int16_t k = tetra_count; k > pe.part.tetra_free; --k) {
        redistribute_record(pe, k);
    }
}

int16_t refine_palette(palette_engine& pe, int16_t n)
{
    int16_t c = lattice_colors;
    // Set after the first full redistribution of this call.
    bool only_split_leaves = false;
    while (c < n) {
        // The leaf with the largest error among those with enough pixels; the
        // oldest (highest-numbered) wins a tie, and error 0 never qualifies.
        int16_t kept = 0;
        uint16_t best = 0;
        for (int16_t k = tetra_count; k > pe.part.tetra_free; --k) {
            const leaf_stat& s = pe.leaf_stats[static_cast<size_t>(k)];
            if (static_cast<int32_t>(s.count) < int32_t{pe.min_pixels}) {
                continue;
            }
            if (s.error > best) {
                best = s.error;
                kept = k;
            }
        }
        if (kept == 0) {
            if (pe.min_pixels <= 1) {
                break;
            }
            pe.min_pixels = 1;
            continue;
        }

        const edge_result r = edge_error(pe, kept);
        if (r.error == 0) {
            // Nothing left worth splitting here: its colours drop out.
            leaf_stat& s = pe.leaf_stats[static_cast<size_t>(kept)];
            s.count = 0;
            s.head = 0;
            continue;
        }
        const int16_t status = split_edge(pe.part, c, r.e0, r.e1);
        c = static_cast<int16_t>(c + 1);
        if (status != 0) {
            return 0;
        }
        if (!only_split_leaves) {
            redistribute_colors(pe);
            only_split_leaves = true;
        } else {
            // Once every record with children has handed its colours on, the
            // only ones that can hold colours and have children are the leaves
            // this split divided, in edge_leaves (lowest number first): the
            // same records redistribute_colors would visit, in its order.
            for (int16_t j = pe.part.edge_leaf_count; j > 0; --j) {
                redistribute_record(pe, pe.part.edge_leaves[j - 1]);
            }
        }
    }
    return c;
}

int16_t adaptive_start(palette_engine& pe)
{
    pe.leaf_stats.reset(new (std::nothrow) leaf_stat[tetra_count + 1]());
    if (!pe.leaf_stats || census_create(pe.census) != 0) {
        release_tables(pe);
        return 1;
    }
    pe.census.census_free = census_size;
    census_start(pe.census, pe.tones.input_tone);
    return 0;
}

void adaptive_abandon(palette_engine& pe)
{
    release_tables(pe);
}

int16_t adaptive_palette(palette_engine& pe, int16_t n)
{
    census_stop(pe.census);
    assign_colors(pe);
    say_progress(pe, "Generating Palette.\n");

    const int16_t c = refine_palette(pe, n);
    release_tables(pe);
    if (c == 0) {
        return 0;
    }
    say_progress(pe, "Converting Image.\n");
    return c;
}

}  // namespace tetrapal
