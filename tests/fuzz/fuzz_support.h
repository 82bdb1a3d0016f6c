#pragma once
// What the fuzz targets share: the input as text, split into parts at NUL bytes, and
// a check that stops the run, so libFuzzer keeps the input that broke a rule.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <vector>

namespace ember::fuzz {

inline std::string_view as_text(const std::uint8_t* data, std::size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

// The text cut at every NUL byte, giving at least `count` parts (missing ones empty).
inline std::vector<std::string_view> parts(std::string_view text, std::size_t count) {
  std::vector<std::string_view> out;
  for (;;) {
    const auto nul = text.find('\0');
    out.push_back(text.substr(0, nul));
    if (nul == std::string_view::npos) break;
    text.remove_prefix(nul + 1);
  }
  while (out.size() < count) out.emplace_back();
  return out;
}

inline void check(bool holds, const char* rule) {
  if (holds) return;
  std::fprintf(stderr, "fuzz: a rule does not hold: %s\n", rule);
  std::abort();
}

}  // namespace ember::fuzz
