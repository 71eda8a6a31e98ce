// Targa row index: checkpoints of the unpacker at the rows where blocks begin, saved
// during one forward scan, so that a run-length file stored bottom row first can be
// handed out top row first a block at a time.
#include <algorithm>
#include <new>

#include "tetrapal/formats/tga_variants.h"

namespace tetrapal {

tga_row_index::tga_row_index(uint16_t height, uint32_t rows_per_entry)
    : height_(height), every_(rows_per_entry == 0 ? 1 : rows_per_entry)
{
}

bool tga_row_index::due(uint32_t row) const
{
    return row < height_ && (row == 0 || (height_ - row) % every_ == 0);
}

tga_variant_fault tga_row_index::note(const tga_unpacker& unpacker)
{
    const uint32_t row = unpacker.next_row();
    if (!due(row) || (!points_.empty() && points_.back().row >= row)) return tga_variant_fault::ok;
    try {
        if (points_.empty()) points_.reserve(height_ / every_ + 2);
        points_.push_back(unpacker.checkpoint());
    } catch (const std::bad_alloc&) {
        return tga_variant_fault::no_memory;
    }
    return tga_variant_fault::ok;
}

tga_variant_fault tga_row_index::build(tga_unpacker& unpacker, uint8_t* scratch_row)
{
    points_.clear();
    if (!unpacker.variant().run_length) {
        // Every stored row has its place: the checkpoints are computed, nothing is read.
        try {
            points_.reserve(height_ / every_ + 2);
            for (uint32_t row = 0; row < height_; ++row) {
                if (due(row)) points_.push_back(unpacker.stored_row_checkpoint(row));
            }
        } catch (const std::bad_alloc&) {
            return tga_variant_fault::no_memory;
        }
        return unpacker.restore(unpacker.start_point());
    }
    tga_variant_fault f = unpacker.restore(unpacker.start_point());
    for (uint32_t row = 0; f == tga_variant_fault::ok && row < height_; ++row) {
        f = note(unpacker);
        if (f == tga_variant_fault::ok) f = unpacker.unpack_row(scratch_row);
    }
    if (f != tga_variant_fault::ok) return f;
    return unpacker.restore(unpacker.start_point());
}

const tga_checkpoint& tga_row_index::at_or_before(uint32_t row) const
{
    const auto after = std::upper_bound(points_.begin(), points_.end(), row,
                                        [](uint32_t r, const tga_checkpoint& c) { return r < c.row; });
    return after == points_.begin() ? none_ : *(after - 1);
}

}  // namespace tetrapal
