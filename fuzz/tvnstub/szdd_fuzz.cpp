// The SZDD expander as LZCopy runs it, from one file descriptor to another, held to a
// plain model of the format: the output is exactly the model's expansion (whatever the
// header's length field claims), an SZDD file cut inside a match is LZERROR_READ, a
// file of another mode LZERROR_UNKNOWNALG, and a file without the magic is copied
// unchanged. The expander's block function is also run on the data cut into pieces of
// random sizes with small output blocks, and must give the same bytes.
//
// The first input byte: its low six bits all set repeat the data after the header until
// the file is larger than LZCopy's 64 KiB input block, so that its block boundary falls
// anywhere (one input in 64: those runs are slow); the byte also seeds the cuts.
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "formats/szdd.h"
#include "tvnstub/winapi/lzexpand.h"

using namespace formats;
using namespace winapi;

namespace {

constexpr std::size_t tiled_size = 65536 + 4099;

struct model_result {
    std::vector<uint8_t> out;
    bool cut_in_match = false;
};

// LZSS over a 4096-byte ring of spaces, first byte out at position 4080. Not
// instrumented: only the code under test should guide the fuzzer.
__attribute__((no_sanitize("coverage"))) model_result model_expand(const uint8_t* data, std::size_t size) {
    model_result r;
    r.out.reserve(size * 9);
    std::array<uint8_t, 4096> ring;
    ring.fill(' ');
    std::size_t pos = 4096 - 16;
    std::size_t i = 0;
    while (i < size) {
        const unsigned flags = data[i++];
        for (int bit = 0; bit < 8 && i < size; ++bit) {
            if ((flags >> bit & 1) != 0) {
                const uint8_t c = data[i++];
                r.out.push_back(c);
                ring[pos] = c;
                pos = (pos + 1) % 4096;
            } else {
                if (i + 1 >= size) {
                    r.cut_in_match = true;
                    return r;
                }
                const std::size_t from = std::size_t{data[i]} | (std::size_t{data[i + 1]} & 0xF0) << 4;
                const std::size_t length = (std::size_t{data[i + 1]} & 0x0F) + 3;
                i += 2;
                for (std::size_t k = 0; k < length; ++k) {
                    const uint8_t c = ring[(from + k) % 4096];
                    r.out.push_back(c);
                    ring[pos] = c;
                    pos = (pos + 1) % 4096;
                }
            }
        }
    }
    return r;
}

int memfd_with(const uint8_t* data, std::size_t size) {
    const int fd = memfd_create("szdd", 0);
    if (fd < 0) std::abort();
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = write(fd, data + done, size - done);
        if (n <= 0) std::abort();
        done += static_cast<std::size_t>(n);
    }
    if (lseek(fd, 0, SEEK_SET) != 0) std::abort();
    return fd;
}

std::vector<uint8_t> fd_contents(int fd) {
    std::vector<uint8_t> out;
    if (lseek(fd, 0, SEEK_SET) != 0) std::abort();
    uint8_t buffer[65536];
    for (;;) {
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n < 0) std::abort();
        if (n == 0) break;
        out.insert(out.end(), buffer, buffer + n);
    }
    return out;
}

bool is_szdd(const std::vector<uint8_t>& file) {
    return file.size() >= 8 && std::memcmp(file.data(), szdd_magic.data(), 8) == 0;
}

// The expansion made block by block: input pieces of 1 to 300 bytes, output blocks of
// 18 to 4096 bytes.
std::vector<uint8_t> split_expand(const uint8_t* data, std::size_t size, uint32_t seed, bool& complete) {
    szdd_expander state;
    szdd_expand_begin(state);
    std::vector<uint8_t> out;
    uint8_t block[4096];
    std::size_t at = 0;
    while (at < size) {
        seed = seed * 1103515245u + 12345u;
        std::size_t piece = 1 + (seed >> 8) % 300;
        if (piece > size - at) piece = size - at;
        std::size_t used_piece = 0;
        while (used_piece < piece) {
            seed = seed * 1103515245u + 12345u;
            const std::size_t capacity = szdd_max_match + (seed >> 8) % (sizeof block - szdd_max_match + 1);
            std::size_t produced = 0;
            const std::size_t used =
                szdd_expand_block(state, data + at + used_piece, piece - used_piece, block, capacity, &produced);
            if (used > piece - used_piece || produced > capacity) std::abort();
            if (used == 0) std::abort();  // room for a match yet nothing taken: no progress
            out.insert(out.end(), block, block + produced);
            used_piece += used;
        }
        at += piece;
    }
    complete = szdd_expand_complete(state);
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const uint8_t mode = data[0];
    std::vector<uint8_t> file(data + 1, data + size);
    const bool tiled = (mode & 0x3F) == 0x3F && file.size() > szdd_header_size;
    if (tiled) {
        // The repeated stretch doubles at each step.
        file.reserve(tiled_size);
        while (file.size() < tiled_size) {
            const std::size_t n = std::min(file.size() - szdd_header_size, tiled_size - file.size());
            file.insert(file.end(), file.begin() + szdd_header_size,
                        file.begin() + static_cast<std::ptrdiff_t>(szdd_header_size + n));
        }
    }

    const int in = memfd_with(file.data(), file.size());
    const int out = memfd_with(nullptr, 0);
    if (in > INT16_MAX || out > INT16_MAX) std::abort();
    const LONG result = LZCopy(static_cast<HFILE>(in), static_cast<HFILE>(out));
    const std::vector<uint8_t> written = fd_contents(out);
    close(in);
    close(out);

    if (!is_szdd(file)) {
        if (result != static_cast<LONG>(file.size()) || written != file) std::abort();
        return 0;
    }
    if (file.size() < szdd_header_size) {
        if (result != LZERROR_READ) std::abort();
        return 0;
    }
    if (file[8] != szdd_mode_lzss) {
        if (result != LZERROR_UNKNOWNALG) std::abort();
        return 0;
    }
    const uint8_t* body = file.data() + szdd_header_size;
    const std::size_t body_size = file.size() - szdd_header_size;
    const model_result expected = model_expand(body, body_size);
    // The bytes before the cut are written either way; the result tells.
    if (written != expected.out) std::abort();
    if (expected.cut_in_match ? result != LZERROR_READ : result != static_cast<LONG>(expected.out.size()))
        std::abort();

    if (tiled) return 0;  // the pieces are cut from inputs of their own size
    bool complete = false;
    const std::vector<uint8_t> pieces = split_expand(body, body_size, mode * 2654435761u + 1, complete);
    if (pieces != expected.out || complete == expected.cut_in_match) std::abort();
    return 0;
}
