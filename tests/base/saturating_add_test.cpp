/*
 * Checks saturating_add on 64-bit unsigned values: sums that fit come out exact, and any sum past
 * the maximum is clamped to it.
 */
#include "base/saturating_add.h"

#include <gtest/gtest.h>

#include <limits>

namespace ember {
namespace {

TEST(SaturatingAdd, StopsAtTheLargestValueInsteadOfWrapping) {
  constexpr std::uint64_t MOST = std::numeric_limits<std::uint64_t>::max();
  // HALF + HALF would wrap to exactly 0 under a plain add.
  constexpr std::uint64_t HALF = std::uint64_t{1} << 63;
  struct Case {
    std::uint64_t a, b, sum;
  };
  for (const Case c : {Case{0, 0, 0}, Case{2, 3, 5}, Case{MOST - 1, 1, MOST},
                       Case{HALF, HALF, MOST}, Case{MOST, MOST, MOST}, Case{1, MOST, MOST}}) {
    EXPECT_EQ(saturating_add(c.a, c.b), c.sum) << c.a << " + " << c.b;
    // Every case is also run with the operands swapped, so operand order does not matter.
    EXPECT_EQ(saturating_add(c.b, c.a), c.sum) << c.b << " + " << c.a;
  }
}

}  // namespace
}  // namespace ember
