// The constant gamma curves behind the tone tables.
#pragma once

#include <array>
#include <cstdint>

namespace tetrapal {

// Curves C0..C3 for gamma 1.5, 2.0, 2.5, 3.0. output_curves raise x / 255 to
// 1 / gamma, input_curves to gamma.
extern const std::array<std::array<uint8_t, 256>, 4> output_curves;
extern const std::array<std::array<uint8_t, 256>, 4> input_curves;

}  // namespace tetrapal
