#pragma once
// Bytes that look random and differ with the seed, for file contents a test can tell
// apart: a misplaced resume or a mixed-up file cannot pass for the right one.

#include <cstddef>
#include <string>

namespace ember::test {

inline std::string patterned(std::size_t size, unsigned seed) {
  std::string data(size, '\0');
  unsigned value = seed;
  for (auto& byte : data) {
    value = value * 1103515245u + 12345u;
    byte = static_cast<char>(value >> 16);
  }
  return data;
}

}  // namespace ember::test
