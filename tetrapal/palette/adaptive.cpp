// Adaptive palette generation over the colour census.
#include "tetrapal/palette/adaptive.h"

#include <cstdio>
#include <new>

#include "tetrapal/palette/census.h"
#include "tetrapal/palette/edge_measure.h"
#include "tetrapal/palette/partition.h"
#include "tetrapal/tetrapal.h"

namespace tetrapal {

std::unique_ptr<leaf_stat[]> leaf_stats;

namespace {

// The colour of a census entry in working units.
color entry_color(const census_entry& e)
{
    return color{{static_cast<int16_t>(e.rgb[0] * 16), static_cast<int16_t>(e.rgb[1] * 16),
                  static_cast<int16_t>(e.rgb[2] * 16)}};
}

// Puts census entry i at the front of the colour list of leaf k, adds its pixels
// to the leaf, and computes the leaf's error when it has none cached.
void hang_entry(int16_t k, uint16_t i)
{
    leaf_stat& s = leaf_stats[static_cast<size_t>(k)];
    census_entry& e = color_census[i];
    if (s.error == 0) {
        s.error = edge_error(k).error;
    }
    e.next = s.head;
    s.head = i;
    s.count = (s.count + entry_count(e)) & count_mask;
}

void release_tables()
{
    leaf_stats.reset();
    census_release();
}

}  // namespace

uint16_t adaptive_edge_error(uint8_t a, uint8_t b)
{
    const uint16_t dist = edge_dist(a, b);
    // Brightness of the midpoint in levels, weighted by the channel weights.
    const uint32_t levels = uint32_t{weight_of(ch_red)} * midpoint_level(a, b, ch_red) +
                            uint32_t{weight_of(ch_green)} * midpoint_level(a, b, ch_green) +
                            uint32_t{weight_of(ch_blue)} * midpoint_level(a, b, ch_blue);
    const auto lum = static_cast<uint16_t>(levels / weight_sum());
    // Darker edges weigh more: 510 at black down to 255 at white, times the
    // distribution in percent.
    const int32_t f = wrap_mul32(510 - int32_t{lum}, distribution) / 100;
    return static_cast<uint16_t>(static_cast<int16_t>(wrap_mul32(dist, f) >> 12));
}

edge_result edge_error(int16_t k)
{
    return worst_edge<adaptive_edge_error>(k);
}

void assign_colors()
{
    for (int16_t i = census_size; i > census_free; --i) {
        const auto n = static_cast<uint16_t>(i);
        hang_entry(locate_leaf(entry_color(color_census[n])), n);
    }
}

namespace {

// Moves the colours of record k, when it has colours and children, onto its
// children and clears it.
void redistribute_record(int16_t k)
{
    leaf_stat& s = leaf_stats[static_cast<size_t>(k)];
    const tetra* t = tetra_record(k);
    if (s.head == 0 || t == nullptr || !has_children(*t)) {
        return;
    }
    // The children of a just-split leaf are leaves: one step down suffices.
    uint16_t i = s.head;
    while (i != 0) {
        const uint16_t next = color_census[i].next;
        hang_entry(descend(k, entry_color(color_census[i])), i);
        i = next;
    }
    s = leaf_stat{0, 0, 0};
}

}  // namespace

void redistribute_colors()
{
    for (int16_t k = tetra_count; k > tetra_free; --k) {
        redistribute_record(k);
    }
}

int16_t refine_palette(int16_t n)
{
    int16_t c = lattice_colors;
    // Set after the first full redistribution of this call.
    bool only_split_leaves = false;
    while (c < n) {
        // The leaf with the largest error among those with enough pixels; the
        // oldest (highest-numbered) wins a tie, and error 0 never qualifies.
        int16_t kept = 0;
        uint16_t best = 0;
        for (int16_t k = tetra_count; k > tetra_free; --k) {
            const leaf_stat& s = leaf_stats[static_cast<size_t>(k)];
            if (static_cast<int32_t>(s.count) < int32_t{min_pixels}) {
                continue;
            }
            if (s.error > best) {
                best = s.error;
                kept = k;
            }
        }
        if (kept == 0) {
            if (min_pixels <= 1) {
                break;
            }
            min_pixels = 1;
            continue;
        }

        const edge_result r = edge_error(kept);
        if (r.error == 0) {
            // Nothing left worth splitting here: its colours drop out.
            leaf_stat& s = leaf_stats[static_cast<size_t>(kept)];
            s.count = 0;
            s.head = 0;
            continue;
        }
        const int16_t status = split_edge(c, r.e0, r.e1);
        c = static_cast<int16_t>(c + 1);
        if (status != 0) {
            return 0;
        }
        if (!only_split_leaves) {
            redistribute_colors();
            only_split_leaves = true;
        } else {
            // Once every record with children has handed its colours on, the
            // only ones that can hold colours and have children are the leaves
            // this split divided, in edge_leaves (lowest number first): the
            // same records redistribute_colors would visit, in its order.
            for (int16_t j = edge_leaf_count; j > 0; --j) {
                redistribute_record(edge_leaves[j - 1]);
            }
        }
    }
    return c;
}

int16_t adaptive_start()
{
    leaf_stats.reset(new (std::nothrow) leaf_stat[tetra_count + 1]());
    if (!leaf_stats || census_create() != 0) {
        release_tables();
        return 1;
    }
    census_free = census_size;
    census_start();
    return 0;
}

void adaptive_abandon()
{
    release_tables();
}

int16_t adaptive_palette(int16_t n)
{
    census_stop();
    assign_colors();
    std::printf("Generating Palette.\n");

    const int16_t c = refine_palette(n);
    release_tables();
    if (c == 0) {
        return 0;
    }
    std::printf("Converting Image.\n");
    return c;
}

}  // namespace tetrapal
