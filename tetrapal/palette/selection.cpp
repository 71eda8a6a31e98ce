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
    // A tie between slots 0 and 1 goes to slot 1; later slots need a larger weight.
    size_t slot = w[0] > w[1] ? 0 : 1;
    if (w[2] > w[slot]) {
        slot = 2;
    }
    if (w[3] > w[slot]) {
        slot = 3;
    }
    return t->vertex[slot];
}

uint8_t search_and_remember(const partition& part, uint8_t* cache, uint32_t key, color p)
{
    const uint8_t v = search_color(part, p);
    cache[key] = v;
    return v;
}

}  // namespace tetrapal
