// Any input cut into blocks of any sizes up to the block size must come out as the
// one-line rule says: every carriage return followed by exactly one line feed.
// The first byte seeds the block lengths; the rest is the text.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "linemend/line_ends.h"

namespace {

std::string rule(const uint8_t* in, size_t size) {
    std::string out;
    for (size_t i = 0; i < size; ++i) {
        out += static_cast<char>(in[i]);
        if (in[i] == '\r' && (i + 1 == size || in[i + 1] != '\n')) out += '\n';
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    uint32_t seed = data[0] * 2654435761u + 1;
    const uint8_t* text = data + 1;
    const size_t length = size - 1;

    std::vector<uint8_t> out(linemend::out_block_size);
    linemend::line_state state;
    std::string result;
    for (size_t at = 0; at < length;) {
        seed = seed * 1103515245u + 12345u;
        const size_t cut = std::min(length - at, 1 + (seed >> 8) % linemend::in_block_size);
        const size_t n = linemend::convert_block(text + at, cut, out.data(), state);
        if (n > linemend::out_block_size || n < cut) std::abort();
        result.append(reinterpret_cast<const char*>(out.data()), n);
        at += cut;
    }
    result.append(reinterpret_cast<const char*>(out.data()), linemend::finish(out.data(), state));
    if (result != rule(text, length)) std::abort();
    return 0;
}
