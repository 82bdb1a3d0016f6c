/*
 * Turns dotted version texts into lists of numbers and orders them; any piece parse_piece cannot
 * read counts as 0, so even malformed texts still parse and compare.
 */
#include "play/version.h"

#include <algorithm>
#include <limits>

#include "base/text.h"

namespace ember {
namespace {

std::uint64_t parse_piece(std::string_view piece) {
  piece = text::trim_white_space(piece);
  if (!piece.empty() && piece.front() == '+') piece.remove_prefix(1);
  if (piece.empty()) return 0;
  constexpr auto LARGEST = std::numeric_limits<std::uint64_t>::max();
  std::uint64_t value = 0;
  for (const char c : piece) {
    if (c < '0' || c > '9') return 0;
    const auto digit = static_cast<std::uint64_t>(c - '0');
    // Tested before multiplying, because value * 10 + digit passes the maximum exactly when value
    // exceeds (maximum - digit) / 10; a piece of 21 digits always returns 0.
    if (value > (LARGEST - digit) / 10) return 0;  // beyond 64 bits
    value = value * 10 + digit;
  }
  return value;
}

}  // namespace

std::vector<std::uint64_t> parse_version(std::string_view text) {
  std::vector<std::uint64_t> parts;
  for (;;) {
    const auto dot = text.find('.');
    parts.push_back(parse_piece(text.substr(0, dot)));
    // Tested after the push, so the last piece is always kept: "1.2." gives {1, 2, 0} and "" gives
    // {0}.
    if (dot == std::string_view::npos) break;
    text.remove_prefix(dot + 1);
  }
  return parts;
}

bool version_less(const std::vector<std::uint64_t>& a, const std::vector<std::uint64_t>& b) {
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end());
}

bool version_less(std::string_view a, std::string_view b) {
  return version_less(parse_version(a), parse_version(b));
}

}  // namespace ember
