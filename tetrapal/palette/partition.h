// Tetrahedral partition of the colour cube. The palette colours are the corners
// of tetrahedra that cover the cube without overlap. The partition starts as the
// 4 x 4 x 4 lattice (27 sub-cubes of six tetrahedra each, 162 roots) and grows by
// edge bisection: a new colour at the midpoint of an edge splits every leaf that
// has that edge into two children. Each record keeps its children, so the
// partition is a forest of 162 binary trees.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "tetrapal/tetrapal.h"

namespace tetrapal {

constexpr int16_t tetra_count = 4000;     // records in the pool, numbered 1..4000
constexpr int16_t palette_size = 256;     // entries of vertex_table
constexpr int16_t lattice_colors = 64;    // entries 0..63: the 4 x 4 x 4 lattice
constexpr int16_t cube_side = 1360;       // side of a sub-cube, 85 levels in sixteenths
constexpr int16_t cube_count = 27;        // sub-cubes of the lattice
constexpr int16_t cube_tetras = 6;        // tetrahedra per sub-cube
constexpr int16_t max_edge_leaves = 256;  // most leaves one split may divide

// Division by a record's scale as a multiplication: for every dividend x with
// |x| < 2^29, divide_weight(x, weight_divisor_of(d)) is x / d truncated toward
// zero, exactly. With S = 29 + ceil(log2 |d|) and M = floor(2^S / |d|) + 1, M /
// 2^S exceeds 1 / |d| by at most 1 / 2^S, so x M / 2^S lies beyond x / |d|, away
// from zero, by less than 1 / |d| and never reaches the next whole number: its
// floor is x / |d| truncated for x >= 0, and one below the truncation for x < 0,
// which adding 1 for a negative product restores. The sign of d goes into M.
struct weight_divisor {
    int32_t magic;  // M, negative for a negative d; 0 for d = 0 (quotient 0)
    uint8_t shift;  // S
};

weight_divisor weight_divisor_of(int16_t d);

inline int32_t divide_weight(int32_t x, weight_divisor d)
{
    const int64_t t = int64_t{x} * d.magic;  // |t| < 2^59
    return static_cast<int32_t>((t >> d.shift) - (t >> 63));
}

// One tetrahedron. vertex[0] is the base of the edge vectors e_k = vertex[k] -
// vertex[0]; normal[k-1] is the part of e_k perpendicular to the face opposite
// vertex[k], and scale[k-1] turns a dot product with it into a weight in 512ths.
// child[] is 0, 0 for a leaf; otherwise bits 0-13 hold a child's record number
// and bits 14-15 the slot of the split-edge endpoint that child does not contain.
// The walk to a colour's leaf reads a record's base colour and its scales as
// divisors, kept beside the record when it is made; a record fills one cache
// line.
struct alignas(64) tetra {
    uint8_t vertex[4];
    int16_t normal[3][3];
    int16_t scale[3];
    uint16_t child[2];
    color base;                  // vertex_table[vertex[0]]
    weight_divisor divisor[3];   // weight_divisor_of(scale[k])
};

constexpr uint16_t child_number_mask = 0x3FFF;
constexpr int child_slot_shift = 14;

// The partition of one run: the palette colours and the record pool.
struct partition {
    // The palette colours in working units; entry i is palette index i.
    std::array<color, palette_size> vertex_table{};
    // Record pool: tetra_pool[k] is record k (1..tetra_count); index 0 is never used.
    // New records take the number tetra_free, which then drops by one, so the
    // records in use are tetra_free + 1 .. tetra_count, newest first. One block,
    // so that a walk from a record to its children (numbered next to each other)
    // and the scans over all records stay in few cache lines; a record is written
    // whole when it is made and read only while it is in use.
    std::unique_ptr<tetra[]> tetra_pool;
    int16_t tetra_free = 0;
    // root_tetra[q][t]: record of tetrahedron t of sub-cube q.
    int16_t root_tetra[cube_count][cube_tetras] = {};
    // Scratch list of the leaves that hold the edge being split.
    int16_t edge_leaves[max_edge_leaves] = {};
    int16_t edge_leaf_count = 0;
};

// The six tetrahedra of a sub-cube as corner numbers c = 4 bR + 2 bG + bB;
// all share the main diagonal, corner 0 to corner 7, as vertex[0]-vertex[1].
extern const uint8_t cube_tetra_corners[cube_tetras][4];

// Tetrahedron index within a sub-cube from the nearest face (row) and the
// nearest face on another channel (column); faces 0/1 R low/high, 2/3 G, 4/5 B.
inline constexpr int16_t face_pair_tetra[6][6] = {
    {-1, -1, 0, 1, 1, 0},
    {-1, -1, 2, 3, 3, 2},
    {4, 2, -1, -1, 2, 4},
    {1, 5, -1, -1, 5, 1},
    {5, 3, 3, 5, -1, -1},
    {0, 4, 4, 0, -1, -1},
};

// Record k, or null when k is not a record in use.
tetra* tetra_record(partition& part, int16_t k);
const tetra* tetra_record(const partition& part, int16_t k);

// True when record k has children.
bool has_children(const tetra& t);

// Creates the pool, the 64 lattice colours and the 162 root records (numbers
// 4000 down to 3839). Any earlier partition is released first. 0 on success,
// 1 on failure.
int16_t build_partition(partition& part);

// Creates a leaf with vertices u0..u3 and its normals and scales. The new record
// number (1..4000), or -1 when the pool is used up or memory is short.
int16_t new_tetra(partition& part, uint8_t u0, uint8_t u1, uint8_t u2, uint8_t u3);

// Part of c perpendicular to a and b: one Gram-Schmidt pass in integers.
std::array<int16_t, 3> orthogonalize(const std::array<int16_t, 3>& a,
                                     const std::array<int16_t, 3>& b,
                                     const std::array<int16_t, 3>& c);

// Puts palette colour m at the midpoint of edge e0-e1 and splits every leaf that
// has that edge. 0 on success, -1 on failure (no leaf on the edge, more than 256,
// the pool used up, or a vertex number outside the palette).
int16_t split_edge(partition& part, int16_t m, int16_t e0, int16_t e1);

// Fills edge_leaves with the leaves that have both e0 and e1, newest first.
// The number found, or -1 when more than max_edge_leaves have the edge.
int16_t collect_edge_leaves(partition& part, uint8_t e0, uint8_t e1);

// Splits leaf k on edge e0-e1 at vertex m. 0 on success, -1 on failure.
int16_t split_tetra(partition& part, int16_t k, uint8_t e0, uint8_t e1, uint8_t m);

// Record number of the root tetrahedron that holds colour p.
int16_t locate_root(const partition& part, const color& p);

// Child of record k that holds p; 0 when k is a leaf.
int16_t descend(const partition& part, int16_t k, const color& p);

// The leaf record that holds p.
int16_t locate_leaf(const partition& part, const color& p);

// Barycentric weights of p (each channel 0..4080) in record t, in 512ths; w[i]
// belongs to vertex[i].
std::array<int16_t, 4> tetra_weights(const partition& part, const tetra& t, const color& p);

}  // namespace tetrapal
