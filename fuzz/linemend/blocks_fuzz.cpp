// Any input cut into blocks of any sizes must come out of every form of the conversion
// as the one-line rule says: every carriage return followed by exactly one line feed.
// The first byte seeds the block lengths; the rest is the text. Each block is converted
// into storage of exactly twice its length, so that a store past that room is caught.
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
    const uint8_t* text = data + 1;
    const size_t length = size - 1;
    const std::string expected = rule(text, length);

    using linemend::block_path;
    for (block_path path : {block_path::plain, block_path::sse2, block_path::avx512}) {
        if (!linemend::path_available(path)) continue;
        uint32_t seed = data[0] * 2654435761u + 1;
        linemend::line_state state;
        std::string result;
        for (size_t at = 0; at < length;) {
            seed = seed * 1103515245u + 12345u;
            // Mostly blocks of up to a few hundred bytes, across the 16- and 64-byte steps.
            const size_t limit = (seed >> 28) == 0 ? linemend::in_block_size : 400;
            const size_t cut = std::min(length - at, 1 + (seed >> 8) % limit);
            std::vector<uint8_t> out(2 * cut);
            const size_t n = linemend::convert_block_by(path, text + at, cut, out.data(), state);
            if (n > out.size() || n < cut) std::abort();
            result.append(reinterpret_cast<const char*>(out.data()), n);
            at += cut;
        }
        uint8_t last = 0;
        result.append(reinterpret_cast<const char*>(&last), linemend::finish(&last, state));
        if (result != expected) std::abort();
    }
    return 0;
}
