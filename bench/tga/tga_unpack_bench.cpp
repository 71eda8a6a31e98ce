// Decodes a Targa file top row first in blocks of rows (a forward read, or the row index
// and its checkpoints for a file stored bottom row first), `passes` times, and prints
// the megabytes of rows handed out per second (1 MB = 10^6 bytes) and a checksum.
//   tetrapal_tga_unpack FILE [passes]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "tetrapal/formats/tga_variants.h"

using namespace tetrapal;

namespace {

struct closer {
    void operator()(std::FILE* f) const { std::fclose(f); }
};

// One pass over every row, top row first; adds each row's bytes into `sum`.
tga_variant_fault pass(tga_unpacker& u, const tga_row_index& index, uint32_t block_rows,
                       std::vector<uint8_t>& block, uint64_t& sum)
{
    const tga_variant& v = u.variant();
    const std::size_t row_bytes = v.row_bytes();
    const uint32_t height = v.height;
    // `k` counts blocks from the top of the picture. With 10 rows stored top first and blocks of
    // 4, the blocks start at rows 0, 4 and 8, and the last holds min(4, 2) = 2 rows.
    for (uint32_t k = 0; k * block_rows < height; ++k) {
        uint32_t first = k * block_rows;
        uint32_t rows = std::min(block_rows, height - first);
        tga_variant_fault f = tga_variant_fault::ok;
        if (!v.top_first) {
            // File row 0 is the bottom one here, so blocks are taken from the file's end. For 10
            // rows in blocks of 4, (first, rows) runs (6, 4), (2, 4), (0, 2); the test keeps the
            // unsigned subtraction from wrapping in the last block. Inside a block the rows stay
            // in file order.
            first = height > (k + 1) * block_rows ? height - (k + 1) * block_rows : 0;
            rows = height - k * block_rows - first;
            // The checkpoint lies at or before `first`, so the difference cannot wrap. `block` can
            // be lent to skip_rows because its rows are unpacked only afterwards.
            const tga_checkpoint& c = index.at_or_before(first);
            f = u.restore(c);
            if (f == tga_variant_fault::ok) f = u.skip_rows(first - c.row, block.data());
        } else if (k == 0) {
            // Later blocks simply read on; only the first needs the restore, since an earlier pass
            // left the unpacker at the end.
            f = u.restore(u.start_point());
        }
        for (uint32_t i = 0; f == tga_variant_fault::ok && i < rows; ++i) {
            f = u.unpack_row(block.data() + i * row_bytes);
        }
        if (f != tga_variant_fault::ok) return f;
        // Samples bytes 0, 61, 122 and so on of each block, so equal sums do not prove equal rows.
        for (std::size_t i = 0; i < rows * row_bytes; i += 61) sum += block[i];
    }
    return tga_variant_fault::ok;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: tetrapal_tga_unpack FILE [passes]\n");
        return 2;
    }
    const int passes = argc > 2 ? std::atoi(argv[2]) : 5;
    std::unique_ptr<std::FILE, closer> file(std::fopen(argv[1], "rb"));
    if (!file) return 1;
    tga_unpacker u;
    if (tga_open_variant(file.get(), u) != tga_variant_fault::ok) {
        std::fprintf(stderr, "not a supported tga file\n");
        return 1;
    }
    const tga_variant& v = u.variant();
    // Rows of 1920 bytes give blocks of 34, or 65280 bytes. A row longer than 65520 bytes would
    // give 0, hence the lower bound of 1.
    const uint32_t block_rows = std::max<uint32_t>(1, 65520 / v.row_bytes());
    std::vector<uint8_t> block(std::size_t{block_rows} * v.row_bytes());

    const auto t0 = std::chrono::steady_clock::now();
    tga_row_index index(v.height, block_rows);
    if (!v.top_first && index.build(u, block.data()) != tga_variant_fault::ok) return 1;
    const auto t1 = std::chrono::steady_clock::now();
    // Runs on over all passes, so sums compare only between runs with the same number of passes.
    uint64_t sum = 0;
    for (int p = 0; p < passes; ++p) {
        if (pass(u, index, block_rows, block, sum) != tga_variant_fault::ok) return 1;
    }
    const auto t2 = std::chrono::steady_clock::now();
    const double scan = std::chrono::duration<double>(t1 - t0).count();
    const double each = std::chrono::duration<double>(t2 - t1).count() / passes;
    const double mb = double(v.row_bytes()) * v.height / 1e6;
    std::printf("%ux%u type %u depth %u %s: %.1f MB of rows; ", v.width, v.height, v.image_type, v.pixel_depth,
                v.top_first ? "top first" : "bottom first", mb);
    // The scan rate counts unpacked row bytes, not bytes of the file.
    if (!v.top_first && v.run_length) {
        std::printf("index scan %.1f MB/s; ", mb / scan);
    } else if (!v.top_first) {
        std::printf("index computed in %.3f ms; ", scan * 1e3);
    }
    std::printf("pass %.1f MB/s; sum %llu\n", mb / each, static_cast<unsigned long long>(sum));
    return 0;
}
