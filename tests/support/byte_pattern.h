#pragma once
// Bytes that look random and differ with the seed, for file contents a test or a
// benchmark can tell apart: a misplaced resume or a mixed-up file cannot pass for the
// right one, and nothing compresses them (an archive is as large as what it holds).
// Eight bytes a step, so a benchmark makes a gigabyte in a moment.

#include <cstddef>
#include <cstdint>
#include <string>

namespace ember::test {

// Overwrites the whole of `bytes`.
inline void fill_patterned(std::string& bytes, std::uint64_t seed) {
  std::uint64_t x = seed * 0x9E3779B97F4A7C15ull + 1;  // never 0, where xorshift stays
  for (std::size_t i = 0; i < bytes.size(); i += 8) {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    for (std::size_t b = 0; b < 8 && i + b < bytes.size(); ++b)
      bytes[i + b] = static_cast<char>(x >> (8 * b));
  }
}

inline std::string patterned(std::size_t size, std::uint64_t seed) {
  std::string bytes(size, '\0');
  fill_patterned(bytes, seed);
  return bytes;
}

}  // namespace ember::test
