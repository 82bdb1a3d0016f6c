/*
 * Counts UTF-8 characters and finds their byte offsets by walking sequence by sequence. Every
 * well-formed sequence counts as one character and every byte of a broken one counts alone, so
 * both walks always move forward and stop at the text's end.
 */
#include "ui/utf8_count.h"

#include <cstdint>

namespace ember {
namespace {

// Length of the well-formed sequence starting at `at`, or 0 when it is not one
// (overlong forms, surrogates and values above U+10FFFF count as broken).
std::size_t sequence_length(std::string_view text, std::size_t at) {
  const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(text[i]); };
  const std::uint8_t lead = byte(at);
  std::size_t length = 0;
  char32_t value = 0;
  char32_t minimum = 0;
  // The lead byte's high bits select the length, its low bits start the value, and the minimum
  // rejects overlong forms; for example, lead 0xE2 gives length 3, value 0x02, minimum 0x800.
  if (lead < 0x80) {
    return 1;
  } else if ((lead & 0xE0) == 0xC0) {
    length = 2, value = lead & 0x1F, minimum = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3, value = lead & 0x0F, minimum = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4, value = lead & 0x07, minimum = 0x10000;
  } else {
    return 0;
  }
  // A sequence cut off by the text's end counts as broken, so each of its remaining bytes counts
  // on its own.
  if (at + length > text.size()) return 0;
  for (std::size_t i = 1; i < length; ++i) {
    if ((byte(at + i) & 0xC0) != 0x80) return 0;
    value = (value << 6) | (byte(at + i) & 0x3F);
  }
  if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return 0;
  return length;
}

// Steps one byte over a broken sequence, which keeps the loops below from stalling at a bad byte.
std::size_t step(std::string_view text, std::size_t at) {
  const std::size_t length = sequence_length(text, at);
  return length == 0 ? 1 : length;
}

}  // namespace

std::size_t utf8_length(std::string_view text) {
  std::size_t count = 0;
  for (std::size_t at = 0; at < text.size(); ++count) at += step(text, at);
  return count;
}

std::size_t utf8_offset(std::string_view text, std::size_t characters) {
  std::size_t at = 0;
  // Stops at the text's size when it has fewer characters than asked; for "a" followed by a
  // two-byte character, an index of 2 gives 3.
  for (std::size_t seen = 0; seen < characters && at < text.size(); ++seen) at += step(text, at);
  return at;
}

}  // namespace ember
