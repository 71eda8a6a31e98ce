// tvnpack's SZDD compressor held to the format: the file it makes expands, through the
// layer's expander, to exactly the input and the length in its header; it is the same
// file however the input is fed (in pieces whose sizes the first input byte seeds); and
// it is never larger than the header, the input and a flag byte for every eight items.
//
// The first input byte: its low six bits all set repeat the data until it is larger than
// the compressor's buffer, so that the buffer slides (one input in 64: those runs are
// slower); the byte also seeds the pieces.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "formats/szdd.h"
#include "formats/szdd_compress.h"

namespace {

constexpr std::size_t tiled_size = 140000;

uint32_t next(uint32_t& state) {
    state = state * 1664525u + 1013904223u;
    return state >> 8;
}

void check(bool ok) {
    if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    uint32_t seed = data[0];
    std::vector<uint8_t> input(data + 1, data + size);
    if ((seed & 0x3F) == 0x3F && !input.empty()) {
        while (input.size() < tiled_size) input.insert(input.end(), data + 1, data + size);
    }

    const std::vector<uint8_t> whole = formats::szdd_compress(input.data(), input.size(), 'x');
    check(whole.size() >= formats::szdd_header_size);
    check(whole.size() <= formats::szdd_header_size + input.size() + (input.size() + 7) / 8);
    formats::szdd_header header;
    check(formats::szdd_read_header(whole.data(), whole.size(), header) == formats::szdd_ok);
    check(header.length == input.size() && header.missing_char == 'x');

    formats::szdd_compressor c;
    formats::szdd_compress_begin(c);
    const auto head = formats::szdd_header_bytes('x', static_cast<uint32_t>(input.size()));
    std::vector<uint8_t> pieces(head.begin(), head.end());
    for (std::size_t at = 0; at < input.size();) {
        std::size_t n = 1 + next(seed) % ((seed & 1) != 0 ? 7 : 5000);
        if (n > input.size() - at) n = input.size() - at;
        formats::szdd_compress_feed(c, input.data() + at, n, pieces);
        at += n;
    }
    formats::szdd_compress_finish(c, pieces);
    check(pieces == whole);

    formats::szdd_expander expander;
    formats::szdd_expand_begin(expander);
    std::vector<uint8_t> out;
    std::vector<uint8_t> room(4096);
    std::size_t at = formats::szdd_header_size;
    while (at < whole.size()) {
        std::size_t produced = 0;
        at += formats::szdd_expand_block(expander, whole.data() + at, whole.size() - at, room.data(), room.size(),
                                        &produced);
        out.insert(out.end(), room.begin(), room.begin() + static_cast<long>(produced));
    }
    check(formats::szdd_expand_complete(expander));
    check(out == input);
    return 0;
}
