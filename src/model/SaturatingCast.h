#pragma once

#include <cmath>
#include <limits>
#include <type_traits>

// A signed integer from a double that may hold anything a project file or a
// shader declares: cut toward zero, held at the integer's range, NaN as 0.
// A plain conversion of an out-of-range value is undefined behaviour.
template <typename Integer> Integer saturatingCast(double value) {
    static_assert(std::is_signed_v<Integer>);
    constexpr double low = double(std::numeric_limits<Integer>::min());
    // The maximum plus one, a power of two that a double holds exactly.
    constexpr double beyondHigh = -low;
    if (std::isnan(value))
        return 0;
    if (value <= low)
        return std::numeric_limits<Integer>::min();
    if (value >= beyondHigh)
        return std::numeric_limits<Integer>::max();
    return Integer(value);
}
