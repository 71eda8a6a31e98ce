#include "linemend/line_ends.h"

#include <cstring>

namespace linemend {

std::size_t convert_block(const uint8_t* in, std::size_t count, uint8_t* out, line_state& state) {
    std::size_t n = 0;
    if (count == 0) return 0;
    if (state.cr_pending && in[0] != line_feed) out[n++] = line_feed;
    state.cr_pending = false;
    // Copy line by line: everything up to and including the next carriage return in one
    // piece, then the line feed it is owed unless the input's next byte is one.
    const uint8_t* p = in;
    const uint8_t* const end = in + count;
    while (p < end) {
        const auto left = static_cast<std::size_t>(end - p);
        const auto* cr = static_cast<const uint8_t*>(std::memchr(p, carriage_return, left));
        if (cr == nullptr) {
            std::memcpy(out + n, p, left);
            n += left;
            break;
        }
        const auto piece = static_cast<std::size_t>(cr - p) + 1;
        std::memcpy(out + n, p, piece);
        n += piece;
        p = cr + 1;
        if (p == end) state.cr_pending = true;  // decided by the next block's first byte
        else if (*p != line_feed) out[n++] = line_feed;
    }
    return n;
}

std::size_t finish(uint8_t* out, line_state& state) {
    if (!state.cr_pending) return 0;
    state.cr_pending = false;
    out[0] = line_feed;
    return 1;
}

}  // namespace linemend
