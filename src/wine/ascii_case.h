#pragma once
// Letter case the way Windows and Wine compare names: ASCII letters only, bytes
// beyond ASCII as they are.

#include <algorithm>
#include <string_view>

namespace ember {

inline char ascii_lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

inline bool equals_ignoring_ascii_case(std::string_view a, std::string_view b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                    [](char x, char y) { return ascii_lower(x) == ascii_lower(y); });
}

}  // namespace ember
