/*
 * Validates and trims UTF-8 by decoding one code point at a time with decode_at, which refuses
 * overlong, surrogate, truncated and out-of-range sequences. is_valid_utf8 walks the text forward,
 * and trim_white_space peels white space off the front and then the back, stopping at any bytes
 * that do not decode.
 */
#include "store/text.h"

#include <cstddef>
#include <cstdint>
#include <optional>

namespace ember::text {
namespace {

struct Decoded {
  char32_t code_point;
  std::size_t length;
};

// One code point starting at `pos`, or nothing when the bytes there are not UTF-8.
std::optional<Decoded> decode_at(std::string_view text, std::size_t pos) {
  const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(text[i]); };
  const std::uint8_t lead = byte(pos);
  if (lead < 0x80) return Decoded{lead, 1};

  std::size_t length = 0;
  char32_t value = 0;
  char32_t minimum = 0;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2, value = lead & 0x1Fu, minimum = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    // Worked example: the euro sign E2 82 AC starts with value 0x2, and folding in 0x82 and then
    // 0xAC gives 0x20AC over three bytes.
    length = 3, value = lead & 0x0Fu, minimum = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4, value = lead & 0x07u, minimum = 0x10000;
  } else {
    return std::nullopt;  // a continuation byte, C0/C1 or F5..FF
  }
  if (text.size() - pos < length) return std::nullopt;
  for (std::size_t i = 1; i < length; ++i) {
    const std::uint8_t next = byte(pos + i);
    if ((next & 0xC0u) != 0x80u) return std::nullopt;
    value = (value << 6) | (next & 0x3Fu);
  }
  // The minimum catches overlong forms: E0 80 80 decodes to 0, which is below 0x800, so it is
  // refused.
  if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
    return std::nullopt;
  return Decoded{value, length};
}

bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
         c == 0x205F || c == 0x3000;
}

}  // namespace

bool is_valid_utf8(std::string_view text) {
  for (std::size_t pos = 0; pos < text.size();) {
    const auto decoded = decode_at(text, pos);
    if (!decoded) return false;
    pos += decoded->length;
  }
  return true;
}

std::string_view trim_white_space(std::string_view text) {
  while (!text.empty()) {
    const auto decoded = decode_at(text, 0);
    if (!decoded || !is_white_space(decoded->code_point)) break;
    text.remove_prefix(decoded->length);
  }
  while (!text.empty()) {
    // Step back over continuation bytes to the start of the last code point.
    std::size_t start = text.size() - 1;
    // Steps back at most three bytes, so a run of stray continuation bytes ends on a position that
    // decode_at refuses.
    while (start > 0 && text.size() - start < 4 &&
           (static_cast<std::uint8_t>(text[start]) & 0xC0u) == 0x80u)
      --start;
    const auto decoded = decode_at(text, start);
    // A code point that does not end exactly at the end of the text means damaged bytes, so
    // trimming stops there.
    if (!decoded || start + decoded->length != text.size() ||
        !is_white_space(decoded->code_point))
      break;
    text.remove_suffix(decoded->length);
  }
  return text;
}

}  // namespace ember::text
