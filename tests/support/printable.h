#pragma once
// A one-line, ASCII-only picture of a text for test names: CTest builds the names of
// table cases from it, and gtest's own printer adds an "As Text" line for UTF-8.

#include <cstdio>
#include <string>
#include <string_view>

namespace ember::test {

inline std::string printable(std::string_view text) {
  std::string out = "\"";
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte == '\n') {
      out += "\\n";
    } else if (byte == '\t') {
      out += "\\t";
    } else if (byte == '"' || byte == '\\') {
      out += '\\';
      out += c;
    } else if (byte < 0x20 || byte >= 0x7F) {
      char hex[5];
      std::snprintf(hex, sizeof hex, "\\x%02X", byte);
      out += hex;
    } else {
      out += c;
    }
  }
  return out + "\"";
}

}  // namespace ember::test
