// The Targa reader on whole files. An uncompressed 24-bit left-to-right file is held
// to a model of where each row lies: row r (top row first) is the r-th stored row for
// a file stored top row first, the (height - 1 - r)-th otherwise. Every file the
// reader takes, the other variants too (their rows come from the unpacker, which a
// target of its own holds to a model), must hand out the same rows in both passes
// (the census and the conversion, with a rewind between them), at most image_height
// of them, and nothing after the last one.
//
// The first input byte chooses how the rest becomes the file: with its low three bits
// all set (one input in eight: those runs are slow), the pixel data after the 18-byte
// header (and the image ID) is repeated up to the size the header announces (at most
// 140 000 bytes), less the second byte times 7, so that small inputs reach images of
// many blocks and files cut short inside any block; otherwise the rest is the file.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz/support/scratch.h"
#include "tetrapal/formats/tga_reader.h"

using namespace tetrapal;

namespace {

constexpr std::size_t header_size = 18;
constexpr std::size_t max_tiled = 140000;  // past two whole blocks

std::vector<uint8_t> make_file(const uint8_t* data, std::size_t size) {
    std::vector<uint8_t> file;
    if (size < 2) return file;
    const uint8_t mode = data[0];
    const uint8_t cut = data[1];
    file.assign(data + 2, data + size);
    if ((mode & 7) != 7 || file.size() < header_size) return file;
    const std::size_t start = header_size + file[0];
    if (file.size() <= start) return file;
    const std::size_t width = std::size_t{file[12]} | std::size_t{file[13]} << 8;
    const std::size_t height = std::size_t{file[14]} | std::size_t{file[15]} << 8;
    std::size_t want = start + 3 * width * height;
    if (want > max_tiled) want = max_tiled;
    want = want > std::size_t{cut} * 7 ? want - std::size_t{cut} * 7 : 0;
    // The repeated stretch doubles at each step.
    file.reserve(want);
    while (file.size() < want) {
        const std::size_t n = std::min(file.size() - start, want - file.size());
        file.insert(file.end(), file.begin() + static_cast<std::ptrdiff_t>(start),
                    file.begin() + static_cast<std::ptrdiff_t>(start + n));
    }
    return file;
}

// One pass of image_height rows; each row checked against the model. The rows handed out.
int pass(tetrapal::tga_reader& reader, const std::vector<uint8_t>& file, std::size_t start, bool top_first) {
    const std::size_t bytes = reader.row_bytes;
    const int height = reader.image_height;
    int given = 0;
    for (int r = 0; r < height; ++r) {
        const uint8_t* row = tga_next_row(reader);
        if (row == nullptr) break;
        const std::size_t stored = top_first ? static_cast<std::size_t>(r) : static_cast<std::size_t>(height - 1 - r);
        const std::size_t at = start + stored * bytes;
        if (at + bytes > file.size() || std::memcmp(row, file.data() + at, bytes) != 0) std::abort();
        ++given;
    }
    // A pass hands out image_height rows at most.
    if (given == height && tga_next_row(reader) != nullptr) std::abort();
    return given;
}

// One pass of a variant's rows, as bytes; stops at the first row not given.
std::vector<std::string> variant_pass(tetrapal::tga_reader& reader) {
    std::vector<std::string> rows;
    for (int r = 0; r < reader.image_height; ++r) {
        const uint8_t* row = tga_next_row(reader);
        if (row == nullptr) return rows;
        rows.emplace_back(reinterpret_cast<const char*>(row), reader.row_bytes);
    }
    if (tga_next_row(reader) != nullptr) std::abort();
    return rows;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzzsupport::quiet_stdout();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<uint8_t> file = make_file(data, size);
    if (file.empty()) return 0;
    std::FILE* f = fmemopen(file.data(), file.size(), "rb");
    if (f == nullptr) return 0;
    tetrapal::tga_reader reader;
    const bool opened = tga_open(reader, f) == tetrapal::tga_ok && tga_read_block(reader) == tetrapal::tga_ok;
    if (opened && reader.unpacker) {
        const std::vector<std::string> first = variant_pass(reader);
        if (tga_rewind(reader) == tetrapal::tga_ok) {
            const std::vector<std::string> second = variant_pass(reader);
            if (second != first) std::abort();
        }
    } else if (opened) {
        // The reader read it straight: the header is that of an uncompressed 24-bit image.
        if (file.size() < header_size || file[2] != 2 || file[1] != 0 || file[16] != 24) std::abort();
        const std::size_t start = header_size + file[0];
        const bool top_first = (file[17] & 0x20) != 0;
        const int first = pass(reader, file, start, top_first);
        if (tga_rewind(reader) == tetrapal::tga_ok) {
            const int second = pass(reader, file, start, top_first);
            if (second != first) std::abort();
        }
    }
    std::fclose(f);
    return 0;
}
