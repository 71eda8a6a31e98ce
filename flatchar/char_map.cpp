// The character map: the built-in map, the map file read into it, and the block
// conversion that puts each byte's mapped byte in its place.
#include "flatchar/char_map.h"

#include <unistd.h>

#include <algorithm>
#include <cstring>

// The vector forms of the block conversion, chosen by what the processor offers when
// the program runs; every other machine takes the plain form.
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define FLATCHAR_VECTOR_PATHS 1
#include <immintrin.h>
#else
#define FLATCHAR_VECTOR_PATHS 0
#endif

namespace flatchar {

namespace {

// Output bytes for inputs 128 to 255, sixteen to a row.
constexpr uint8_t upper_half[128] = {
    // 0x80: "CueaaaaceeeiiiAA"
    0x43, 0x75, 0x65, 0x61, 0x61, 0x61, 0x61, 0x63, 0x65, 0x65, 0x65, 0x69, 0x69, 0x69, 0x41, 0x41,
    // 0x90: "EaAooouuyOUc#YPf"
    0x45, 0x61, 0x41, 0x6F, 0x6F, 0x6F, 0x75, 0x75, 0x79, 0x4F, 0x55, 0x63, 0x23, 0x59, 0x50, 0x66,
    // 0xA0: "aiounNao?--24!<>"
    0x61, 0x69, 0x6F, 0x75, 0x6E, 0x4E, 0x61, 0x6F, 0x3F, 0x2D, 0x2D, 0x32, 0x34, 0x21, 0x3C, 0x3E,
    // 0xB0: "###|++++++|+++++"
    0x23, 0x23, 0x23, 0x7C, 0x2B, 0x2B, 0x2B, 0x2B, 0x2B, 0x2B, 0x7C, 0x2B, 0x2B, 0x2B, 0x2B, 0x2B,
    // 0xC0: "++++-++++++++-++"
    0x2B, 0x2B, 0x2B, 0x2B, 0x2D, 0x2B, 0x2B, 0x2B, 0x2B, 0x2B, 0x2B, 0x2B, 0x2B, 0x2D, 0x2B, 0x2B,
    // 0xD0: "+++++++++++#_()~"
    0x2B, 0x2B, 0x2B, 0x2B, 0x2B, 0x2B, 0x2B, 0x2B, 0x2B, 0x2B, 0x2B, 0x23, 0x5F, 0x28, 0x29, 0x7E,
    // 0xE0: "aBTrEout00Oo%0eU"
    0x61, 0x42, 0x54, 0x72, 0x45, 0x6F, 0x75, 0x74, 0x30, 0x30, 0x4F, 0x6F, 0x25, 0x30, 0x65, 0x55,
    // 0xF0: "=+><ff/=Oo.Vn2* "
    0x3D, 0x2B, 0x3E, 0x3C, 0x66, 0x66, 0x2F, 0x3D, 0x4F, 0x6F, 0x2E, 0x56, 0x6E, 0x32, 0x2A, 0x20,
};

constexpr std::array<uint8_t, map_size> make_builtin() {
    std::array<uint8_t, map_size> map{};
    for (std::size_t i = 0; i < 127; ++i) map[i] = static_cast<uint8_t>(i);
    map[127] = 0x5E;  // DEL shows as "^"
    for (std::size_t i = 0; i < 128; ++i) map[128 + i] = upper_half[i];
    return map;
}

std::array<uint8_t, map_request> initial_storage() {
    std::array<uint8_t, map_request> storage{};
    std::copy(builtin_map.begin(), builtin_map.end(), storage.begin());
    return storage;
}

}  // namespace

const std::array<uint8_t, map_size> builtin_map = make_builtin();

std::array<uint8_t, map_request> char_map = initial_storage();

long read_map(int fd) { return static_cast<long>(read(fd, char_map.data(), map_request)); }

namespace {

// Eight bytes at a time: one load, eight independent lookups, one store. A byte-wise
// loop must reload after every store, since the block might overlap the map.
void convert_plain(uint8_t* block, std::size_t count, const uint8_t* map) {
    std::size_t i = 0;
    for (; i + 8 <= count; i += 8) {
        uint64_t in;
        std::memcpy(&in, block + i, sizeof in);
        uint64_t out = 0;
        for (unsigned k = 0; k < 8; ++k) out |= uint64_t{map[(in >> (8 * k)) & 0xFF]} << (8 * k);
        std::memcpy(block + i, &out, sizeof out);
    }
    for (; i < count; ++i) block[i] = map[block[i]];
}

#if FLATCHAR_VECTOR_PATHS

// 32 bytes at a time: each byte's low four bits pick from the sixteen map entries of
// its high four bits, for all sixteen groups of entries in turn; a byte keeps the pick
// of its own group.
__attribute__((target("avx2"))) void convert_avx2(uint8_t* block, std::size_t count, const uint8_t* map) {
    __m256i groups[16];
    for (std::size_t g = 0; g < 16; ++g)
        groups[g] = _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(map + 16 * g)));
    const __m256i low_bits = _mm256_set1_epi8(0x0F);
    std::size_t i = 0;
    for (; i + 32 <= count; i += 32) {
        auto* at = reinterpret_cast<__m256i*>(block + i);
        const __m256i in = _mm256_loadu_si256(at);
        const __m256i low = _mm256_and_si256(in, low_bits);
        const __m256i high = _mm256_and_si256(_mm256_srli_epi16(in, 4), low_bits);
        __m256i out = _mm256_setzero_si256();
        for (std::size_t g = 0; g < 16; ++g) {
            const __m256i mine = _mm256_cmpeq_epi8(high, _mm256_set1_epi8(static_cast<char>(g)));
            out = _mm256_or_si256(out, _mm256_and_si256(mine, _mm256_shuffle_epi8(groups[g], low)));
        }
        _mm256_storeu_si256(at, out);
    }
    convert_plain(block + i, count - i, map);
}

// The same with 64 bytes at a time and a mask register for each group's bytes.
__attribute__((target("avx512f,avx512bw"))) void convert_avx512bw(uint8_t* block, std::size_t count,
                                                                 const uint8_t* map) {
    __m512i groups[16];
    for (std::size_t g = 0; g < 16; ++g) {
        std::array<uint8_t, 64> lanes;
        for (std::size_t lane = 0; lane < 4; ++lane) std::memcpy(lanes.data() + 16 * lane, map + 16 * g, 16);
        groups[g] = _mm512_loadu_si512(lanes.data());
    }
    const __m512i low_bits = _mm512_set1_epi8(0x0F);
    std::size_t i = 0;
    for (; i + 64 <= count; i += 64) {
        const __m512i in = _mm512_loadu_si512(block + i);
        const __m512i low = _mm512_and_si512(in, low_bits);
        const __m512i high = _mm512_and_si512(_mm512_srli_epi16(in, 4), low_bits);
        __m512i out = _mm512_setzero_si512();
        for (std::size_t g = 0; g < 16; ++g) {
            const __mmask64 mine = _mm512_cmpeq_epi8_mask(high, _mm512_set1_epi8(static_cast<char>(g)));
            out = _mm512_mask_shuffle_epi8(out, mine, groups[g], low);
        }
        _mm512_storeu_si512(block + i, out);
    }
    convert_plain(block + i, count - i, map);
}

// 64 bytes at a time: each byte's low seven bits pick from map entries 0 to 127 and from
// 128 to 255, its top bit chooses between the two.
__attribute__((target("avx512f,avx512bw,avx512vbmi"))) void convert_vbmi(uint8_t* block, std::size_t count,
                                                                       const uint8_t* map) {
    const __m512i t0 = _mm512_loadu_si512(map);
    const __m512i t1 = _mm512_loadu_si512(map + 64);
    const __m512i t2 = _mm512_loadu_si512(map + 128);
    const __m512i t3 = _mm512_loadu_si512(map + 192);
    std::size_t i = 0;
    for (; i + 64 <= count; i += 64) {
        const __m512i in = _mm512_loadu_si512(block + i);
        const __m512i lower = _mm512_permutex2var_epi8(t0, in, t1);
        const __m512i upper = _mm512_permutex2var_epi8(t2, in, t3);
        _mm512_storeu_si512(block + i, _mm512_mask_blend_epi8(_mm512_movepi8_mask(in), lower, upper));
    }
    convert_plain(block + i, count - i, map);
}

#endif

block_path best_path() {
#if FLATCHAR_VECTOR_PATHS
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512vbmi")) return block_path::vbmi;
    if (__builtin_cpu_supports("avx512bw")) return block_path::avx512bw;
    if (__builtin_cpu_supports("avx2")) return block_path::avx2;
#endif
    return block_path::plain;
}

}  // namespace

bool path_available(block_path path) {
    switch (path) {
    case block_path::plain:
        return true;
#if FLATCHAR_VECTOR_PATHS
    case block_path::avx2:
        return best_path() != block_path::plain;
    case block_path::avx512bw:
        return best_path() == block_path::avx512bw || best_path() == block_path::vbmi;
    case block_path::vbmi:
        return best_path() == block_path::vbmi;
#else
    case block_path::avx2:
    case block_path::avx512bw:
    case block_path::vbmi:
        return false;
#endif
    }
    return false;
}

void convert_block_by(block_path path, uint8_t* block, std::size_t count, const uint8_t* map) {
    switch (path) {
#if FLATCHAR_VECTOR_PATHS
    case block_path::vbmi:
        convert_vbmi(block, count, map);
        return;
    case block_path::avx512bw:
        convert_avx512bw(block, count, map);
        return;
    case block_path::avx2:
        convert_avx2(block, count, map);
        return;
#else
    case block_path::vbmi:
    case block_path::avx512bw:
    case block_path::avx2:
#endif
    case block_path::plain:
        convert_plain(block, count, map);
        return;
    }
}

void convert_block(uint8_t* block, std::size_t count, const uint8_t* map) {
    static const block_path path = best_path();
    convert_block_by(path, block, count, map);
}

}  // namespace flatchar
