#pragma once
// Arithmetic on stored times and amounts. A hand-edited or damaged file can
// hold any 64-bit value; these saturate at the type's limits instead of
// wrapping, so an extreme value reads as "very long ago" or "very large".

#include <concepts>
#include <limits>

namespace tide {

template <std::integral T>
constexpr T sat_add(T a, T b) {
  T out{};
  if (__builtin_add_overflow(a, b, &out)) return b > 0 ? std::numeric_limits<T>::max() : std::numeric_limits<T>::min();
  return out;
}

template <std::integral T>
constexpr T sat_sub(T a, T b) {
  T out{};
  if (__builtin_sub_overflow(a, b, &out)) return b < 0 ? std::numeric_limits<T>::max() : std::numeric_limits<T>::min();
  return out;
}

template <std::integral T>
constexpr T sat_mul(T a, T b) {
  T out{};
  if (__builtin_mul_overflow(a, b, &out))
    return (a < 0) != (b < 0) ? std::numeric_limits<T>::min() : std::numeric_limits<T>::max();
  return out;
}

// `sum += x` that stops at the limits.
template <std::integral T>
constexpr void sat_accumulate(T& sum, T x) {
  sum = sat_add(sum, x);
}

}  // namespace tide
