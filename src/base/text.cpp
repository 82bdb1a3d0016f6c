#include "base/text.h"

#include <cstddef>
#include <cstdint>

namespace ember::text {
namespace {

// One step through a text: a whole character, or the longest start of one that went
// wrong (a lone byte, or a lead byte with the continuation bytes it still accepted),
// which is what a single U+FFFD stands for.
struct Sequence {
  char32_t code_point;
  std::size_t length;
  bool valid;
};

// Unicode's table of well-formed sequences: for each lead byte, the length and the
// range its second byte must fall in. The narrower second-byte ranges are what shut
// out overlong forms, surrogates and anything above U+10FFFF.
struct LeadRule {
  std::size_t length;
  std::uint8_t second_low;
  std::uint8_t second_high;
  char32_t bits;
};

constexpr LeadRule lead_rule(std::uint8_t lead) {
  if (lead >= 0xC2 && lead <= 0xDF) return {2, 0x80, 0xBF, lead & 0x1Fu};
  if (lead == 0xE0) return {3, 0xA0, 0xBF, lead & 0x0Fu};
  if (lead == 0xED) return {3, 0x80, 0x9F, lead & 0x0Fu};
  if (lead >= 0xE1 && lead <= 0xEF) return {3, 0x80, 0xBF, lead & 0x0Fu};
  if (lead == 0xF0) return {4, 0x90, 0xBF, lead & 0x07u};
  if (lead >= 0xF1 && lead <= 0xF3) return {4, 0x80, 0xBF, lead & 0x07u};
  if (lead == 0xF4) return {4, 0x80, 0x8F, lead & 0x07u};
  return {0, 0, 0, 0};  // a continuation byte, C0/C1 or F5..FF: never a lead
}

Sequence sequence_at(std::string_view text, std::size_t pos) {
  const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(text[i]); };
  const std::uint8_t lead = byte(pos);
  if (lead < 0x80) return {lead, 1, true};
  const LeadRule rule = lead_rule(lead);
  if (rule.length == 0) return {0, 1, false};

  char32_t value = rule.bits;
  for (std::size_t i = 1; i < rule.length; ++i) {
    const std::size_t at = pos + i;
    const std::uint8_t low = i == 1 ? rule.second_low : 0x80;
    const std::uint8_t high = i == 1 ? rule.second_high : 0xBF;
    if (at >= text.size() || byte(at) < low || byte(at) > high) return {0, i, false};
    value = (value << 6) | (byte(at) & 0x3Fu);
  }
  return {value, rule.length, true};
}

bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

}  // namespace

bool is_valid_utf8(std::string_view text) {
  for (std::size_t pos = 0; pos < text.size();) {
    const Sequence sequence = sequence_at(text, pos);
    if (!sequence.valid) return false;
    pos += sequence.length;
  }
  return true;
}

std::string to_valid_utf8(std::string_view bytes) {
  std::string text;
  text.reserve(bytes.size());
  for (std::size_t pos = 0; pos < bytes.size();) {
    const Sequence sequence = sequence_at(bytes, pos);
    if (sequence.valid)
      text.append(bytes.substr(pos, sequence.length));
    else
      text.append("\xEF\xBF\xBD");
    pos += sequence.length;
  }
  return text;
}

std::size_t utf8_length(std::string_view text) {
  std::size_t count = 0;
  for (std::size_t pos = 0; pos < text.size(); ++count) pos += sequence_at(text, pos).length;
  return count;
}

std::size_t utf8_offset(std::string_view text, std::size_t characters) {
  std::size_t pos = 0;
  for (std::size_t seen = 0; seen < characters && pos < text.size(); ++seen)
    pos += sequence_at(text, pos).length;
  return pos;
}

TextPosition position_in(std::string_view text, std::size_t offset) {
  TextPosition at;
  std::size_t line_start = 0;
  for (std::size_t i = 0; i < offset && i < text.size(); ++i) {
    if (text[i] == '\n') {
      ++at.line_breaks;
      line_start = i + 1;
    }
  }
  at.column = offset - line_start;
  return at;
}

std::string_view trim_white_space(std::string_view text) {
  while (!text.empty()) {
    const Sequence sequence = sequence_at(text, 0);
    if (!sequence.valid || !is_white_space(sequence.code_point)) break;
    text.remove_prefix(sequence.length);
  }
  while (!text.empty()) {
    // Step back over continuation bytes to the start of the last code point.
    std::size_t start = text.size() - 1;
    while (start > 0 && text.size() - start < 4 &&
           (static_cast<std::uint8_t>(text[start]) & 0xC0u) == 0x80u)
      --start;
    const Sequence sequence = sequence_at(text, start);
    if (!sequence.valid || start + sequence.length != text.size() ||
        !is_white_space(sequence.code_point))
      break;
    text.remove_suffix(sequence.length);
  }
  return text;
}

}  // namespace ember::text
