// tvnpack's reading of Windows stubs (PE images): the image's end lies within the file
// and is found only in a PE image, every RCDATA block found lies within the file, and
// writing a copy header into the blocks changes nothing outside them, leaves the file's
// size, and (where "Z1" and "VER" do not overlap) leaves each block as the header
// followed by zeros.
//
// The first input byte is the copy header's length; the header's bytes are the next
// ones, and the image is what follows.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "tvnpack/pe_stub.h"

namespace {

void check(bool condition) {
    if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    const std::size_t header_length = data[0];
    if (size < 1 + header_length) return 0;
    const std::vector<uint8_t> header(data + 1, data + 1 + header_length);
    const std::vector<uint8_t> image(data + 1 + header_length, data + size);

    const uint32_t end = tvnpack::pe_image_end(image);
    check(end <= image.size());
    if (end != 0) check(tvnpack::pe_image(image));

    tvnpack::pe_block blocks[2];
    bool found[2] = {};
    const char* names[2] = {"Z1", "VER"};
    for (int i = 0; i < 2; ++i) {
        found[i] = tvnpack::pe_find_rcdata(image, names[i], blocks[i]);
        if (found[i]) check(uint64_t{blocks[i].position} + blocks[i].size <= image.size());
    }

    std::vector<uint8_t> written = image;
    std::string error;
    const bool ok = tvnpack::pe_write_copy_header(written, header, error);
    check(written.size() == image.size());
    if (!ok) {
        check(!error.empty());
        return 0;
    }
    check(found[0] && found[1]);
    const auto inside = [&](std::size_t at, const tvnpack::pe_block& b) {
        return at >= b.position && at < uint64_t{b.position} + b.size;
    };
    for (std::size_t at = 0; at < image.size(); ++at)
        if (!inside(at, blocks[0]) && !inside(at, blocks[1])) check(written[at] == image[at]);
    const bool apart = uint64_t{blocks[0].position} + blocks[0].size <= blocks[1].position ||
                       uint64_t{blocks[1].position} + blocks[1].size <= blocks[0].position;
    if (!apart) return 0;
    for (const auto& b : blocks)
        for (uint32_t i = 0; i < b.size; ++i) check(written[b.position + i] == (i < header.size() ? header[i] : 0));
    return 0;
}
