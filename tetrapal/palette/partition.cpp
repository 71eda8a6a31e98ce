// Tetrahedral partition of the colour cube: the vertex table, the record pool,
// the 162 roots of the lattice, edge bisection and the walk to a colour's leaf.
#include "tetrapal/palette/partition.h"

#include <limits>
#include <new>

namespace tetrapal {

const uint8_t cube_tetra_corners[cube_tetras][4] = {
    {0, 7, 1, 3},  // B >= G >= R
    {0, 7, 2, 3},  // G >= B >= R
    {0, 7, 4, 5},  // R >= B >= G
    {0, 7, 4, 6},  // R >= G >= B
    {0, 7, 1, 5},  // B >= R >= G
    {0, 7, 2, 6},  // G >= R >= B
};

namespace {

using vec3 = std::array<int16_t, 3>;

constexpr int16_t full_weight = 512;  // the weights of a colour sum to this
constexpr int16_t cube_local_top = 4080;  // local coordinate across a sub-cube

// 32-bit signed arithmetic that wraps like the machine's instead of overflowing.
int32_t add32(int32_t a, int32_t b)
{
    return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}

int32_t mul32(int32_t a, int32_t b)
{
    return static_cast<int32_t>(static_cast<uint32_t>(a) * static_cast<uint32_t>(b));
}

// 32-bit quotient truncated toward zero. A zero divisor gives 0 (a degenerate
// record contributes no term); the one quotient that does not fit wraps.
int32_t div32(int32_t x, int32_t d)
{
    if (d == 0) {
        return 0;
    }
    if (d == -1) {
        return static_cast<int32_t>(0u - static_cast<uint32_t>(x));
    }
    return x / d;
}

// Sum of three 16 x 16-bit products in 32 bits.
int32_t dot32(const vec3& a, const vec3& b)
{
    int32_t s = 0;
    for (size_t i = 0; i < 3; ++i) {
        s = add32(s, mul32(a[i], b[i]));
    }
    return s;
}

// (x + 2) >> 2, an arithmetic shift of the 32-bit sum.
int32_t quarter_rounded(int32_t x)
{
    return add32(x, 2) >> 2;
}

// v - (a x s) / n, the quotient used to 16 bits and the result kept to 16 bits.
int16_t subtract_projection(int16_t v, int16_t a, int32_t s, int32_t n)
{
    const int16_t q = static_cast<int16_t>(div32(mul32(a, s), n));
    return static_cast<int16_t>(v - q);
}

// Weight quotient kept to 16 bits, saturating where it does not fit.
int16_t saturate16(int32_t x)
{
    if (x > std::numeric_limits<int16_t>::max()) {
        return std::numeric_limits<int16_t>::max();
    }
    if (x < std::numeric_limits<int16_t>::min()) {
        return std::numeric_limits<int16_t>::min();
    }
    return static_cast<int16_t>(x);
}

vec3 edge_vector(const partition& part, uint8_t from, uint8_t to)
{
    vec3 e{};
    for (size_t ch = 0; ch < 3; ++ch) {
        e[ch] = static_cast<int16_t>(part.vertex_table[to].c[ch] - part.vertex_table[from].c[ch]);
    }
    return e;
}

bool tetra_has_vertex(const tetra& t, uint8_t v)
{
    for (uint8_t u : t.vertex) {
        if (u == v) {
            return true;
        }
    }
    return false;
}

}  // namespace

const tetra* tetra_record(const partition& part, int16_t k)
{
    if (!part.tetra_pool || k <= part.tetra_free || k > tetra_count) {
        return nullptr;
    }
    return &part.tetra_pool[static_cast<size_t>(k)];
}

tetra* tetra_record(partition& part, int16_t k)
{
    return const_cast<tetra*>(tetra_record(static_cast<const partition&>(part), k));
}

bool has_children(const tetra& t)
{
    return t.child[0] != 0 || t.child[1] != 0;
}

std::array<int16_t, 3> orthogonalize(const vec3& a, const vec3& b, const vec3& c)
{
    const int32_t t = quarter_rounded(dot32(a, b));
    const int32_t na = quarter_rounded(dot32(a, a));
    vec3 bp{};
    for (size_t i = 0; i < 3; ++i) {
        bp[i] = subtract_projection(b[i], a[i], t, na);
    }
    const int32_t u = quarter_rounded(dot32(a, c));
    vec3 cp{};
    for (size_t i = 0; i < 3; ++i) {
        cp[i] = subtract_projection(c[i], a[i], u, na);
    }
    const int32_t v = quarter_rounded(dot32(bp, c));
    const int32_t nb = quarter_rounded(dot32(bp, bp));
    vec3 n{};
    for (size_t i = 0; i < 3; ++i) {
        n[i] = subtract_projection(cp[i], bp[i], v, nb);
    }
    return n;
}

int16_t new_tetra(partition& part, uint8_t u0, uint8_t u1, uint8_t u2, uint8_t u3)
{
    if (!part.tetra_pool || part.tetra_free < 1) {
        return -1;
    }
    const int16_t number = part.tetra_free;
    tetra& t = part.tetra_pool[static_cast<size_t>(number)];
    t.vertex[0] = u0;
    t.vertex[1] = u1;
    t.vertex[2] = u2;
    t.vertex[3] = u3;
    t.child[0] = 0;
    t.child[1] = 0;

    const vec3 e[3] = {edge_vector(part, u0, u1), edge_vector(part, u0, u2), edge_vector(part, u0, u3)};
    // The argument order decides the rounding of each normal.
    const vec3 n[3] = {orthogonalize(e[1], e[2], e[0]), orthogonalize(e[0], e[2], e[1]),
                       orthogonalize(e[0], e[1], e[2])};
    for (size_t k = 0; k < 3; ++k) {
        for (size_t ch = 0; ch < 3; ++ch) {
            t.normal[k][ch] = n[k][ch];
        }
        const int16_t s = static_cast<int16_t>(add32(dot32(e[k], n[k]), 256) >> 9);
        t.scale[k] = s == 0 ? int16_t{1} : s;
        t.divisor[k] = weight_divisor_of(t.scale[k]);
    }
    t.base = part.vertex_table[u0];

    part.tetra_free = static_cast<int16_t>(part.tetra_free - 1);
    return number;
}

int16_t build_partition(partition& part)
{
    part.tetra_pool.reset();
    part.tetra_free = 0;
    // Not cleared: each record is written whole by new_tetra before it is in use.
    part.tetra_pool.reset(new (std::nothrow) tetra[tetra_count + 1]);
    if (!part.tetra_pool) {
        return 1;
    }
    part.tetra_free = tetra_count;

    // Number the lattice points in the order first met: sub-cubes in increasing
    // q = 9 iR + 3 iG + iB, corners in increasing c = 4 bR + 2 bG + bB.
    part.vertex_table.fill(color{});
    uint8_t lattice_number[4][4][4] = {};
    bool numbered[4][4][4] = {};
    uint8_t next = 0;
    for (int q = 0; q < cube_count; ++q) {
        const int ir = q / 9;
        const int ig = q / 3 % 3;
        const int ib = q % 3;
        for (int corner = 0; corner < 8; ++corner) {
            const int lr = ir + (corner >> 2 & 1);
            const int lg = ig + (corner >> 1 & 1);
            const int lb = ib + (corner & 1);
            if (numbered[lr][lg][lb]) {
                continue;
            }
            numbered[lr][lg][lb] = true;
            lattice_number[lr][lg][lb] = next;
            part.vertex_table[next].c[ch_red] = static_cast<int16_t>(lr * cube_side);
            part.vertex_table[next].c[ch_green] = static_cast<int16_t>(lg * cube_side);
            part.vertex_table[next].c[ch_blue] = static_cast<int16_t>(lb * cube_side);
            ++next;
        }
    }

    for (int q = 0; q < cube_count; ++q) {
        const int ir = q / 9;
        const int ig = q / 3 % 3;
        const int ib = q % 3;
        for (int t = 0; t < cube_tetras; ++t) {
            uint8_t u[4];
            for (int j = 0; j < 4; ++j) {
                const int corner = cube_tetra_corners[t][j];
                u[j] = lattice_number[ir + (corner >> 2 & 1)][ig + (corner >> 1 & 1)]
                                     [ib + (corner & 1)];
            }
            const int16_t k = new_tetra(part, u[0], u[1], u[2], u[3]);
            if (k < 1) {
                return 1;
            }
            part.root_tetra[q][t] = k;
        }
    }
    return 0;
}

weight_divisor weight_divisor_of(int16_t d)
{
    if (d == 0) {
        return weight_divisor{0, 0};
    }
    const uint32_t a = d < 0 ? 0u - static_cast<uint32_t>(int32_t{d}) : static_cast<uint32_t>(d);
    int l = 0;  // ceil(log2 a)
    while ((uint32_t{1} << l) < a) {
        ++l;
    }
    const int shift = 29 + l;
    const auto m = static_cast<int32_t>((uint64_t{1} << shift) / a + 1);  // below 2^30 + 1
    return weight_divisor{d < 0 ? -m : m, static_cast<uint8_t>(shift)};
}

namespace {

[[gnu::always_inline]] inline std::array<int16_t, 4> tetra_weights_of(const tetra& t, const color& p)
{
    // Each channel of r lies within +-4080, so each dot product with a 16-bit
    // normal within +-3 x 4080 x 32768, below 2^29: the divisions are exact.
    const int16_t r[3] = {static_cast<int16_t>(p.c[0] - t.base.c[0]), static_cast<int16_t>(p.c[1] - t.base.c[1]),
                          static_cast<int16_t>(p.c[2] - t.base.c[2])};
    std::array<int16_t, 4> w{};
    for (size_t k = 0; k < 3; ++k) {
        const int32_t dot = add32(add32(mul32(r[0], t.normal[k][0]), mul32(r[1], t.normal[k][1])),
                                  mul32(r[2], t.normal[k][2]));
        w[k + 1] = saturate16(divide_weight(dot, t.divisor[k]));
    }
    w[0] = static_cast<int16_t>(full_weight - w[1] - w[2] - w[3]);
    return w;
}

}  // namespace

std::array<int16_t, 4> tetra_weights(const partition&, const tetra& t, const color& p)
{
    return tetra_weights_of(t, p);
}

namespace {

// Tetrahedron index within a sub-cube from how the distances d0, d1, d2 of a
// colour to the nearer face on each channel compare (bit 0: d1 < d0, bit 1:
// d2 < d0, bit 2: d2 < d1) and which of those faces are the high ones (bit ch
// of the low three bits). The nearest face is that of the smallest distance,
// the lower channel on a tie; the second that of the nearer of the other two
// channels, again the lower on a tie.
struct root_choice_table {
    uint8_t t[8][8];
};

constexpr root_choice_table make_root_choice()
{
    root_choice_table r{};
    for (int c = 0; c < 8; ++c) {
        const bool c10 = (c & 1) != 0;
        const bool c20 = (c & 2) != 0;
        const bool c21 = (c & 4) != 0;
        const int nearest = c10 ? (c21 ? 2 : 1) : (c20 ? 2 : 0);
        const int second = nearest == 0 ? (c21 ? 2 : 1) : nearest == 1 ? (c20 ? 2 : 0) : (c10 ? 1 : 0);
        for (int h = 0; h < 8; ++h) {
            const int near_face = 2 * nearest + (h >> nearest & 1);
            const int second_face = 2 * second + (h >> second & 1);
            r.t[c][h] = static_cast<uint8_t>(face_pair_tetra[near_face][second_face]);
        }
    }
    return r;
}

// The child of record t that holds p: the half that keeps the split-edge
// endpoint with the larger weight, child[0] on a tie (0 when that child was
// never made). The weights are packed into one word so that the two compared
// are taken by shifting rather than through memory.
int16_t child_holding(const tetra& t, const color& p)
{
    const std::array<int16_t, 4> w = tetra_weights_of(t, p);
    uint64_t packed = 0;
    for (size_t i = 0; i < 4; ++i) {
        packed |= uint64_t{static_cast<uint16_t>(w[i])} << (16 * i);
    }
    const unsigned s0 = t.child[0] >> child_slot_shift;
    const unsigned s1 = t.child[1] >> child_slot_shift;
    const auto w0 = static_cast<int16_t>(packed >> (16 * s0));
    const auto w1 = static_cast<int16_t>(packed >> (16 * s1));
    const uint16_t child = w0 > w1 ? t.child[1] : t.child[0];
    return static_cast<int16_t>(child & child_number_mask);
}

// Where a level places a colour along one channel: the sub-cube (0..2), the
// distance to the nearer of the sub-cube's two faces on this channel and
// whether that is the high face (the low one on a tie).
struct channel_place {
    int32_t cube;
    int32_t dist;
    unsigned high;
};

constexpr channel_place place_level(int16_t level)
{
    const uint16_t v = static_cast<uint16_t>(level);
    uint16_t i = static_cast<uint16_t>(v / static_cast<uint16_t>(cube_side));
    i = i > 2 ? uint16_t{2} : i;
    const int32_t local = (int32_t{level} - int32_t{cube_side} * i) * 3;
    const int32_t low = local < 0 ? -local : local;
    const int32_t top = cube_local_top - local < 0 ? local - cube_local_top : cube_local_top - local;
    const bool high_nearer = top < low;
    return channel_place{i, high_nearer ? top : low, high_nearer ? 1u : 0u};
}

// place_level of every level of the cube, packed: bits 0-1 the sub-cube, bit 2
// the high face, bits 3-15 the distance (at most 2040 inside the cube).
struct level_place_table {
    uint16_t packed[max_level + 1];
};

constexpr level_place_table make_level_places()
{
    level_place_table t{};
    for (int v = 0; v <= max_level; ++v) {
        const channel_place c = place_level(static_cast<int16_t>(v));
        t.packed[v] =
            static_cast<uint16_t>(static_cast<unsigned>(c.cube) | c.high << 2 | static_cast<unsigned>(c.dist) << 3);
    }
    return t;
}

channel_place place_channel(int16_t level)
{
    static constexpr level_place_table places = make_level_places();
    if (static_cast<uint16_t>(level) > static_cast<uint16_t>(max_level)) [[unlikely]] {
        return place_level(level);
    }
    const uint16_t c = places.packed[level];
    return channel_place{c & 3, c >> 3, c >> 2 & 1u};
}

}  // namespace

int16_t locate_root(const partition& part, const color& p)
{
    static constexpr root_choice_table root_choice = make_root_choice();
    // Face f of a sub-cube lies on channel f / 2, at the low bound for even f,
    // the high for odd f.
    const channel_place r = place_channel(p.c[ch_red]);
    const channel_place g = place_channel(p.c[ch_green]);
    const channel_place b = place_channel(p.c[ch_blue]);
    const int32_t q = 9 * r.cube + 3 * g.cube + b.cube;
    const unsigned order = static_cast<unsigned>(g.dist < r.dist) | static_cast<unsigned>(b.dist < r.dist) << 1 |
                           static_cast<unsigned>(b.dist < g.dist) << 2;
    const unsigned high = r.high | g.high << 1 | b.high << 2;
    return part.root_tetra[q][root_choice.t[order][high]];
}

int16_t descend(const partition& part, int16_t k, const color& p)
{
    const tetra* t = tetra_record(part, k);
    if (t == nullptr || t->child[0] == 0) {
        return 0;
    }
    return child_holding(*t, p);
}

int16_t locate_leaf(const partition& part, const color& p)
{
    int16_t k = locate_root(part, p);
    if (!part.tetra_pool) [[unlikely]] {  // no partition built
        return k;
    }
    // Every child number names a record in use.
    for (;;) {
        const tetra& t = part.tetra_pool[static_cast<size_t>(k)];
        if (t.child[0] == 0) {
            return k;
        }
        const int16_t next = child_holding(t, p);
        if (next == 0) {
            return k;
        }
        k = next;
    }
}

int16_t collect_edge_leaves(partition& part, uint8_t e0, uint8_t e1)
{
    part.edge_leaf_count = 0;
    for (int32_t k = int32_t{part.tetra_free} + 1; k <= tetra_count; ++k) {
        const tetra& t = part.tetra_pool[static_cast<size_t>(k)];
        if (has_children(t) || !tetra_has_vertex(t, e0) || !tetra_has_vertex(t, e1)) {
            continue;
        }
        if (part.edge_leaf_count == max_edge_leaves) {
            return -1;
        }
        part.edge_leaves[part.edge_leaf_count] = static_cast<int16_t>(k);
        part.edge_leaf_count = static_cast<int16_t>(part.edge_leaf_count + 1);
    }
    return part.edge_leaf_count;
}

int16_t split_tetra(partition& part, int16_t k, uint8_t e0, uint8_t e1, uint8_t m)
{
    tetra* t = tetra_record(part, k);
    if (t == nullptr) {
        return -1;
    }
    uint8_t other[4];
    int others = 0;
    int slot0 = -1;
    int slot1 = -1;
    for (int slot = 0; slot < 4; ++slot) {
        const uint8_t v = t->vertex[slot];
        if (v == e0) {
            slot0 = slot;
        } else if (v == e1) {
            slot1 = slot;
        } else {
            other[others++] = v;
        }
    }
    if (others != 2 || slot0 < 0 || slot1 < 0) {
        return -1;
    }
    // Child A keeps e1 and carries e0's slot; child B keeps e0 and carries e1's.
    const int16_t a = new_tetra(part, m, other[0], other[1], e1);
    if (a < 1) {
        return -1;
    }
    t->child[0] = static_cast<uint16_t>(a | slot0 << child_slot_shift);
    const int16_t b = new_tetra(part, m, other[0], other[1], e0);
    if (b < 1) {
        return -1;
    }
    t->child[1] = static_cast<uint16_t>(b | slot1 << child_slot_shift);
    return 0;
}

int16_t split_edge(partition& part, int16_t m, int16_t e0, int16_t e1)
{
    if (!part.tetra_pool || m < 0 || m >= palette_size || e0 < 0 || e0 >= palette_size || e1 < 0 ||
        e1 >= palette_size || m == e0 || m == e1) {
        return -1;
    }
    for (size_t ch = 0; ch < 3; ++ch) {
        const uint16_t a = static_cast<uint16_t>(part.vertex_table[static_cast<size_t>(e0)].c[ch]);
        const uint16_t b = static_cast<uint16_t>(part.vertex_table[static_cast<size_t>(e1)].c[ch]);
        const uint16_t sum = static_cast<uint16_t>(a + b);
        part.vertex_table[static_cast<size_t>(m)].c[ch] = static_cast<int16_t>(sum >> 1);
    }
    const uint8_t v0 = static_cast<uint8_t>(e0);
    const uint8_t v1 = static_cast<uint8_t>(e1);
    if (collect_edge_leaves(part, v0, v1) < 1) {
        return -1;
    }
    for (int16_t i = 0; i < part.edge_leaf_count; ++i) {
        if (split_tetra(part, part.edge_leaves[i], v0, v1, static_cast<uint8_t>(m)) != 0) {
            return -1;
        }
    }
    return 0;
}

}  // namespace tetrapal
