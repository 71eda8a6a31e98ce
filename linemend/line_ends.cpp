#include "linemend/line_ends.h"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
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

}  // namespace

std::size_t convert_block(const uint8_t* in, std::size_t count, uint8_t* out, line_state& state) {
    std::size_t n = 0;
    if (count == 0) return 0;
    if (state.cr_pending && in[0] != line_feed) out[n++] = line_feed;
    state.cr_pending = false;
    const uint8_t* p = in;
    const uint8_t* const end = in + count;
#if defined(__SSE2__)
    // Sixteen bytes at a time. Where they owe at most one line feed (a carriage return not
    // followed by a line feed), they are stored whole, the line feed after the carriage
    // return and the bytes after it once more one place further on, without a branch on
    // where the carriage return lies. Where they owe more, the output stops after the
    // first carriage return, takes its line feed and the next sixteen start behind it.
    // The output never runs more than 17 bytes ahead of what it keeps, within the room
    // that a block of carriage returns only would need.
    const __m128i cr = _mm_set1_epi8(static_cast<char>(carriage_return));
    const __m128i lf = _mm_set1_epi8(static_cast<char>(line_feed));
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
#endif
    return n + copy_lines(p, end, out + n, state);
}

std::size_t finish(uint8_t* out, line_state& state) {
    if (!state.cr_pending) return 0;
    state.cr_pending = false;
    out[0] = line_feed;
    return 1;
}

}  // namespace linemend
