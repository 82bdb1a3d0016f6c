#pragma once
// Adding sizes that come from outside. Two listed sizes of 2^63 would wrap to 0 in
// plain unsigned arithmetic, and a room check would then find nothing needed; a sum
// that stops at the largest value instead can only ever say "too much".

#include <cstdint>
#include <limits>

namespace ember {

constexpr std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
  std::uint64_t sum = 0;
  if (__builtin_add_overflow(a, b, &sum)) return std::numeric_limits<std::uint64_t>::max();
  return sum;
}

}  // namespace ember
