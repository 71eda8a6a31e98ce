#include "linemend/line_ends.h"

namespace linemend {

std::size_t convert_block(const uint8_t* in, std::size_t count, uint8_t* out, line_state& state) {
    std::size_t n = 0;
    if (count == 0) return 0;
    if (state.cr_pending && in[0] != line_feed) out[n++] = line_feed;
    state.cr_pending = false;
    const std::size_t last = count - 1;
    for (std::size_t i = 0; i < last; ++i) {
        const uint8_t c = in[i];
        out[n++] = c;
        if (c == carriage_return && in[i + 1] != line_feed) out[n++] = line_feed;
    }
    out[n++] = in[last];
    state.cr_pending = in[last] == carriage_return;
    return n;
}

std::size_t finish(uint8_t* out, line_state& state) {
    if (!state.cr_pending) return 0;
    state.cr_pending = false;
    out[0] = line_feed;
    return 1;
}

}  // namespace linemend
