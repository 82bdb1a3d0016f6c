/*
 * Turns one Range header into a byte span of a file of known size, or decides that the whole file
 * or a 416 is the answer. number reads a plain decimal that must fill its whole text.
 * parse_byte_range splits the range at its dash into the suffix form "-N" or the "first-" and
 * "first-last" forms.
 */
#include "byte_range.h"

#include <charconv>
#include <optional>

namespace ember::devserver {
namespace {

std::optional<std::uint64_t> number(std::string_view text) {
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // Signs, spaces, trailing text and values above 2^64-1 are all rejected, so "12x" and "+5" are
  // not numbers.
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

}  // namespace

ByteRange parse_byte_range(std::string_view header, std::uint64_t size) {
  using Kind = ByteRange::Kind;
  constexpr std::string_view UNIT = "bytes=";
  if (header.substr(0, UNIT.size()) != UNIT) return {};
  std::string_view range_text = header.substr(UNIT.size());
  if (range_text.find(',') != std::string_view::npos) return {};  // several ranges: send it all
  auto dash = range_text.find('-');
  if (dash == std::string_view::npos) return {};
  std::string_view from = range_text.substr(0, dash);
  std::string_view to = range_text.substr(dash + 1);

  if (from.empty()) {  // "-N": the last N bytes
    auto tail = number(to);
    if (!tail) return {};
    if (*tail == 0 || size == 0) return {Kind::Unsatisfiable};
    // For a 1000-byte file, "-300" gives 700..999 and "-5000" gives the whole file as 0..999.
    std::uint64_t first = *tail >= size ? 0 : size - *tail;
    return {Kind::Partial, first, size - 1};
  }
  auto first = number(from);
  if (!first) return {};
  std::uint64_t last = size == 0 ? 0 : size - 1;
  if (!to.empty()) {
    auto given = number(to);
    if (!given || *given < *first) return {};
    // A last byte past the end is cut back to it, so "bytes=0-5000" on 1000 bytes gives 0..999; a
    // last byte below the first sends the whole file.
    if (*given < last) last = *given;
  }
  if (*first >= size) return {Kind::Unsatisfiable};
  return {Kind::Partial, *first, last};
}

}  // namespace ember::devserver
