#include "wine/utf8_text.h"

#include <cstdint>

namespace ember {

namespace {

// Length of the valid sequence starting at `at`, or 0 when it is not valid. Follows
// the well-formed table of Unicode (no overlongs, no surrogates, at most U+10FFFF).
std::size_t valid_sequence_length(std::string_view bytes, std::size_t at) {
  auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(bytes[i]); };
  std::uint8_t lead = byte(at);
  if (lead < 0x80) return 1;
  std::size_t length = 0;
  std::uint8_t low = 0x80, high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  for (std::size_t i = 1; i < length; ++i) {
    if (at + i >= bytes.size()) return 0;
    std::uint8_t next = byte(at + i);
    std::uint8_t lo = i == 1 ? low : 0x80, hi = i == 1 ? high : 0xBF;
    if (next < lo || next > hi) return 0;
  }
  return length;
}

// How many bytes of an invalid sequence belong to one replacement character: the
// lead plus the continuation bytes that were still acceptable.
std::size_t invalid_subpart_length(std::string_view bytes, std::size_t at) {
  std::size_t i = at + 1;
  auto lead = static_cast<std::uint8_t>(bytes[at]);
  std::size_t expected = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC2 ? 2 : 1;
  if (lead > 0xF4) expected = 1;
  while (i < bytes.size() && i - at < expected) {
    auto next = static_cast<std::uint8_t>(bytes[i]);
    std::uint8_t low = 0x80, high = 0xBF;
    if (i == at + 1) {
      if (lead == 0xE0) low = 0xA0;
      if (lead == 0xED) high = 0x9F;
      if (lead == 0xF0) low = 0x90;
      if (lead == 0xF4) high = 0x8F;
    }
    if (next < low || next > high) break;
    ++i;
  }
  return i - at;
}

}  // namespace

std::string to_valid_utf8(std::string_view bytes) {
  std::string text;
  text.reserve(bytes.size());
  for (std::size_t at = 0; at < bytes.size();) {
    std::size_t length = valid_sequence_length(bytes, at);
    if (length > 0) {
      text.append(bytes.substr(at, length));
      at += length;
    } else {
      text.append("\xEF\xBF\xBD");
      at += invalid_subpart_length(bytes, at);
    }
  }
  return text;
}

}  // namespace ember
