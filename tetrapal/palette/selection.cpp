// Colour selection through the partition, with the 5-6-5 selection cache.
#include "tetrapal/palette/selection.h"

#include <algorithm>
#include <new>

#include "tetrapal/palette/partition.h"

namespace tetrapal {

int16_t alloc_select_cache(std::unique_ptr<uint8_t[]>& select_cache)
{
    select_cache.reset(new (std::nothrow) uint8_t[select_cache_size]);
    if (!select_cache) {
        return 1;
    }
    std::fill_n(select_cache.get(), select_cache_size, select_cache_empty);
    return 0;
}

uint8_t search_color(const partition& part, const color& p)
{
    const tetra* t = tetra_record(part, locate_leaf(part, p));
    if (t == nullptr) {
        return 0;
    }
    const std::array<int16_t, 4> w = tetra_weights(part, *t, p);
    // A tie between slots 0 and 1 goes to slot 1; later slots need a larger
    // weight. Chosen by selects, not branches: which slot wins is as good as
    // random from one search to the next.
    const unsigned up1 = w[0] > w[1] ? 0u : 1u;
    const int16_t best01 = std::max(w[0], w[1]);
    const unsigned up2 = 0u - static_cast<unsigned>(w[2] > best01);  // all ones when slot 2 wins
    const int16_t best012 = std::max(best01, w[2]);
    const unsigned up3 = 0u - static_cast<unsigned>(w[3] > best012);
    const unsigned slot = ((up1 & ~up2) | (2u & up2)) | (3u & up3);
    return t->vertex[slot];
}

uint8_t search_and_remember(const partition& part, uint8_t* cache, uint32_t key, color p)
{
    const uint8_t v = search_color(part, p);
    cache[key] = v;
    return v;
}

}  // namespace tetrapal
