/*
 * Percent-encodes a name byte by byte, keeping only ASCII letters, digits and "-._~", plus '/'
 * when encoding a target path.
 */
#include "trust/role_file_name.h"

namespace ember::trust {

namespace {

std::string encoded(std::string_view name, bool keep_slash) {
  static constexpr char digits[] = "0123456789ABCDEF";
  std::string out;
  for (const char c : name) {
    // Taking the byte as unsigned keeps a non-ASCII byte such as 0xC3 positive, so both nibbles
    // index the table and give "%C3".
    const auto byte = static_cast<unsigned char>(c);
    const bool plain = (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') ||
                       (byte >= '0' && byte <= '9') || c == '-' || c == '.' || c == '_' ||
                       c == '~' || (keep_slash && c == '/');
    if (plain) {
      out += c;
    } else {
      out += '%';
      out += digits[byte >> 4];
      out += digits[byte & 0xF];
    }
  }
  return out;
}

}  // namespace

std::string percent_encoded(std::string_view name) { return encoded(name, false); }

std::string percent_encoded_path(std::string_view name) { return encoded(name, true); }

}  // namespace ember::trust
