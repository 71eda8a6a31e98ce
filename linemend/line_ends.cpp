// The block conversion in its three forms: line by line, sixteen bytes at a time with
// SSE2, and 64 at a time with AVX-512; the fastest the processor offers is chosen once.
#include "linemend/line_ends.h"

#include <cstring>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define LINEMEND_VECTOR_PATHS 1
#include <immintrin.h>
#else
#define LINEMEND_VECTOR_PATHS 0
#endif

namespace linemend {

namespace {

// Copies line by line: everything up to and including the next carriage return in one
// piece, then the line feed it is owed unless the input's next byte is one. Returns the
// bytes produced at `out`; a carriage return that ends the input waits in `state`.
std::size_t copy_lines(const uint8_t* p, const uint8_t* end, uint8_t* out, line_state& state) {
    uint8_t* const start = out;
    while (p < end) {
        const auto left = static_cast<std::size_t>(end - p);
        const auto* cr = static_cast<const uint8_t*>(std::memchr(p, carriage_return, left));
        if (cr == nullptr) {
            std::memcpy(out, p, left);
            out += left;
            break;
        }
        const auto piece = static_cast<std::size_t>(cr - p) + 1;
        std::memcpy(out, p, piece);
        out += piece;
        p = cr + 1;
        if (p == end) state.cr_pending = true;  // decided by the next block's first byte
        else if (*p != line_feed) *out++ = line_feed;
    }
    return static_cast<std::size_t>(out - start);
}

#if LINEMEND_VECTOR_PATHS

// Sixteen bytes at a time, while at least 33 are left (the byte after the sixteen tells
// whether the last of them is owed a line feed). Where they owe at most one line feed (a
// carriage return not followed by a line feed), they are stored whole, the line feed after
// the carriage return and the bytes after it once more one place further on, without a
// branch on where the carriage return lies. Where they owe more, the output stops after
// the first carriage return, takes its line feed and the next sixteen start behind it.
// The output never runs more than 17 bytes ahead of what it keeps, within twice the input
// consumed. Moves `p` past the bytes converted and returns the bytes produced.
std::size_t sse2_steps(const uint8_t*& p, const uint8_t* end, uint8_t* out) {
    const __m128i cr = _mm_set1_epi8(static_cast<char>(carriage_return));
    const __m128i lf = _mm_set1_epi8(static_cast<char>(line_feed));
    std::size_t n = 0;
    while (end - p >= 33) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        const __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 1));
        const auto crs = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, cr)));
        const auto lfs = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(next, lf)));
        const unsigned owed = crs & ~lfs;
        if ((owed & (owed - 1)) == 0) {
            const auto at = static_cast<std::size_t>(__builtin_ctz(owed | 0x10000u));  // 16: none
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + n), bytes);
            out[n + at + 1] = line_feed;
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + n + at + 2),
                             _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + at + 1)));
            n += owed != 0 ? 17 : 16;
            p += 16;
            continue;
        }
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + n), bytes);
        const auto piece = static_cast<std::size_t>(__builtin_ctz(crs)) + 1;
        p += piece;
        n += piece;
        if (*p != line_feed) out[n++] = line_feed;
    }
    return n;
}

// The output mask of 32 input bytes of which those in `owed` are carriage returns owed a
// line feed: bit j is set where output byte j is the next input byte, clear where it is an
// inserted line feed. Each input byte takes slot 2i of a 64-slot word and its line feed, if
// owed, slot 2i + 1; pext drops the empty slots and keeps input bytes as 1, line feeds as 0.
__attribute__((target("bmi2"))) inline uint64_t take_mask(uint64_t owed) {
    constexpr uint64_t byte_slots = 0x5555555555555555u;
    constexpr uint64_t feed_slots = 0xAAAAAAAAAAAAAAAAu;
    return _pext_u64(byte_slots, byte_slots | _pdep_u64(owed, feed_slots));
}

// 64 bytes at a time, while at least 65 are left, without a branch on the line ends: each
// half of 32 is spread by one expand over the bytes it produces (32 and one for each line
// feed owed), the line feeds filling the gaps, and stored as 64; the next store starts
// where the kept bytes end. Every store stays within twice the input consumed.
__attribute__((target("avx512f,avx512bw,avx512vbmi2,bmi2,popcnt"))) std::size_t avx512_steps(
    const uint8_t*& p, const uint8_t* end, uint8_t* out) {
    const __m512i cr = _mm512_set1_epi8(static_cast<char>(carriage_return));
    const __m512i lf = _mm512_set1_epi8(static_cast<char>(line_feed));
    std::size_t n = 0;
    while (end - p >= 65) {
        const __m512i bytes = _mm512_loadu_si512(p);
        const __m512i next = _mm512_loadu_si512(p + 1);
        const uint64_t owed = _mm512_cmpeq_epi8_mask(bytes, cr) & ~_mm512_cmpeq_epi8_mask(next, lf);
        const uint64_t owed_low = owed & 0xFFFFFFFFu;
        const uint64_t owed_high = owed >> 32;
        _mm512_storeu_si512(out + n, _mm512_mask_expand_epi8(lf, take_mask(owed_low), bytes));
        n += 32 + static_cast<std::size_t>(_mm_popcnt_u64(owed_low));
        const __m512i high = _mm512_maskz_loadu_epi8(0xFFFFFFFFu, p + 32);  // bytes 32 to 63 alone
        _mm512_storeu_si512(out + n, _mm512_mask_expand_epi8(lf, take_mask(owed_high), high));
        n += 32 + static_cast<std::size_t>(_mm_popcnt_u64(owed_high));
        p += 64;
    }
    return n;
}

#endif

block_path best_path() {
#if LINEMEND_VECTOR_PATHS
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512vbmi2") &&
        __builtin_cpu_supports("bmi2") && __builtin_cpu_supports("popcnt"))
        return block_path::avx512;
    return block_path::sse2;
#else
    return block_path::plain;
#endif
}

}  // namespace

bool path_available(block_path path) {
    switch (path) {
    case block_path::plain:
        return true;
    case block_path::sse2:
        return best_path() != block_path::plain;
    case block_path::avx512:
        return best_path() == block_path::avx512;
    }
    return false;
}

std::size_t convert_block_by(block_path path, const uint8_t* in, std::size_t count, uint8_t* out,
                             line_state& state) {
    std::size_t n = 0;
    if (count == 0) return 0;
    if (state.cr_pending && in[0] != line_feed) out[n++] = line_feed;
    state.cr_pending = false;
    const uint8_t* p = in;
    const uint8_t* const end = in + count;
#if LINEMEND_VECTOR_PATHS
    // The wide form leaves fewer than 65 bytes, which the sixteen-byte form takes on.
    if (path == block_path::avx512) n += avx512_steps(p, end, out + n);
    if (path != block_path::plain) n += sse2_steps(p, end, out + n);
#else
    (void)path;
#endif
    return n + copy_lines(p, end, out + n, state);
}

namespace {

const block_path chosen_path = best_path();

}  // namespace

std::size_t convert_block(const uint8_t* in, std::size_t count, uint8_t* out, line_state& state) {
    return convert_block_by(chosen_path, in, count, out, state);
}

std::size_t finish(uint8_t* out, line_state& state) {
    if (!state.cr_pending) return 0;
    state.cr_pending = false;
    out[0] = line_feed;
    return 1;
}

}  // namespace linemend
