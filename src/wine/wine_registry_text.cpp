#include "wine/wine_registry_text.h"

#include <cstdint>

#include "base/ascii_case.h"
#include "base/hex.h"

namespace ember {

namespace {

void append_utf8(std::string& out, std::uint32_t code_point) {
  if (code_point < 0x80) {
    out += static_cast<char>(code_point);
  } else if (code_point < 0x800) {
    out += static_cast<char>(0xC0 | (code_point >> 6));
    out += static_cast<char>(0x80 | (code_point & 0x3F));
  } else if (code_point < 0x10000) {
    out += static_cast<char>(0xE0 | (code_point >> 12));
    out += static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code_point & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (code_point >> 18));
    out += static_cast<char>(0x80 | ((code_point >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code_point & 0x3F));
  }
}

// UTF-16 code units as UTF-8; a surrogate without its partner becomes U+FFFD.
std::string utf8_of(const std::u16string& units) {
  std::string out;
  for (std::size_t i = 0; i < units.size(); ++i) {
    const std::uint32_t unit = units[i];
    if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 &&
        units[i + 1] <= 0xDFFF) {
      append_utf8(out, 0x10000 + ((unit - 0xD800) << 10) + (units[i + 1] - 0xDC00));
      ++i;
    } else if (unit >= 0xD800 && unit <= 0xDFFF) {
      append_utf8(out, 0xFFFD);
    } else {
      append_utf8(out, unit);
    }
  }
  return out;
}

// Reads a quoted text that starts at `text[at]` (the opening quote) in Wine's escaping:
// "\\" and "\"", C's letter escapes, and "\x" with up to four hex digits for one
// UTF-16 unit, which is how Wine writes everything outside printable ASCII. Plain
// bytes stand for themselves. `at` ends after the closing quote.
std::optional<std::string> read_quoted(std::string_view text, std::size_t& at) {
  if (at >= text.size() || text[at] != '"') return std::nullopt;
  std::string plain;
  std::u16string escaped;
  // Bytes and escaped units are kept apart and joined in order, so a non-ASCII byte
  // of a UTF-8 text passes through unchanged.
  auto flush_escaped = [&] {
    plain += utf8_of(escaped);
    escaped.clear();
  };
  for (++at; at < text.size(); ++at) {
    const char c = text[at];
    if (c == '"') {
      flush_escaped();
      ++at;
      return plain;
    }
    if (c != '\\') {
      flush_escaped();
      plain += c;
      continue;
    }
    if (++at >= text.size()) return std::nullopt;
    const char e = text[at];
    if (e == 'x') {
      std::uint32_t unit = 0;
      int digits = 0;
      while (digits < 4 && at + 1 < text.size() && hex_digit_value(text[at + 1]) >= 0) {
        unit = unit * 16 + static_cast<std::uint32_t>(hex_digit_value(text[++at]));
        ++digits;
      }
      if (digits == 0) return std::nullopt;
      escaped += static_cast<char16_t>(unit);
      continue;
    }
    flush_escaped();
    switch (e) {
      case 'n': plain += '\n'; break;
      case 'r': plain += '\r'; break;
      case 't': plain += '\t'; break;
      case 'a': plain += '\a'; break;
      case 'b': plain += '\b'; break;
      case 'e': plain += '\x1b'; break;
      case 'f': plain += '\f'; break;
      case 'v': plain += '\v'; break;
      case '0': plain += '\0'; break;
      default: plain += e; break;  // "\\", "\"" and anything Wine would read as itself
    }
  }
  return std::nullopt;
}

// The key path of a "[Key\\Path] 1234567" line, unescaped; nothing for other lines.
std::optional<std::string> key_of_line(std::string_view line) {
  if (line.empty() || line.front() != '[') return std::nullopt;
  const std::size_t close = line.rfind(']');
  if (close == std::string_view::npos) return std::nullopt;
  std::string key;
  for (std::size_t i = 1; i < close; ++i) {
    if (line[i] == '\\' && i + 1 < close) ++i;  // "\\" between components, "\]" and the like
    key += line[i];
  }
  return key;
}

}  // namespace

std::optional<std::string> registry_string_value(std::string_view registry_text,
                                                 std::string_view key, std::string_view name) {
  bool in_key = false;
  std::size_t start = 0;
  while (start < registry_text.size()) {
    std::size_t end = registry_text.find('\n', start);
    if (end == std::string_view::npos) end = registry_text.size();
    std::string_view line = registry_text.substr(start, end - start);
    start = end + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);

    if (auto opened = key_of_line(line)) {
      in_key = equals_ignoring_ascii_case(*opened, key);
      continue;
    }
    if (!in_key || line.empty() || line.front() != '"') continue;

    std::size_t at = 0;
    auto value_name = read_quoted(line, at);
    if (!value_name || !equals_ignoring_ascii_case(*value_name, name)) continue;
    std::string_view rest = line.substr(at);
    if (rest.empty() || rest.front() != '=') return std::nullopt;
    rest.remove_prefix(1);
    if (rest.starts_with("str(2):")) rest.remove_prefix(7);
    std::size_t value_at = 0;
    return read_quoted(rest, value_at);
  }
  return std::nullopt;
}

}  // namespace ember
