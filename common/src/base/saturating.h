// Saturating integer arithmetic: a sum, difference or product that does not fit its type stops at the
// type's largest (or, for signed types, smallest) value instead of wrapping or being undefined.
//
// For counters and times that come from outside or run for a long time (sample frames, caption times from a
// browser's clock, overlaps summed over a meeting), where an answer at the end of the range is still the
// right order of magnitude and a wrapped one is nonsense.
#pragma once

#include <concepts>
#include <limits>

namespace quorix {

template <std::integral T>
constexpr T saturating_add(T a, T b) {
    T sum;
    if (!__builtin_add_overflow(a, b, &sum)) return sum;
    if constexpr (std::is_signed_v<T>) {
        if (b < 0) return std::numeric_limits<T>::min();
    }
    return std::numeric_limits<T>::max();
}

template <std::integral T>
constexpr T saturating_sub(T a, T b) {
    T difference;
    if (!__builtin_sub_overflow(a, b, &difference)) return difference;
    if constexpr (std::is_signed_v<T>) {
        if (b < 0) return std::numeric_limits<T>::max();
    }
    return std::numeric_limits<T>::min();
}

template <std::integral T>
constexpr T saturating_mul(T a, T b) {
    T product;
    if (!__builtin_mul_overflow(a, b, &product)) return product;
    if constexpr (std::is_signed_v<T>) {
        if ((a < 0) != (b < 0)) return std::numeric_limits<T>::min();
    }
    return std::numeric_limits<T>::max();
}

}  // namespace quorix
