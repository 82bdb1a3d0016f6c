/*
 * Converts bytes to lower-case hex pairs and back; each byte is two digits, high half first, in
 * both directions.
 */
#include "base/hex.h"

namespace ember {

void append_hex_byte(std::string& out, unsigned char byte) {
  static constexpr char DIGITS[] = "0123456789abcdef";
  // High half first: byte 0xa7 gives 'a' then '7'.
  out += DIGITS[byte >> 4];
  out += DIGITS[byte & 0x0f];
}

std::string to_hex(std::span<const unsigned char> bytes) {
  std::string out;
  // Exactly two digits per byte, so one allocation suffices.
  out.reserve(bytes.size() * 2);
  for (const unsigned char byte : bytes) append_hex_byte(out, byte);
  return out;
}

std::string to_hex(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size() * 2);
  for (const char byte : bytes) append_hex_byte(out, static_cast<unsigned char>(byte));
  return out;
}

int hex_digit_value(char digit) {
  if (digit >= '0' && digit <= '9') return digit - '0';
  if (digit >= 'a' && digit <= 'f') return digit - 'a' + 10;
  if (digit >= 'A' && digit <= 'F') return digit - 'A' + 10;
  return -1;
}

std::optional<std::string> bytes_from_hex(std::string_view digits) {
  // An odd count would leave a half byte, so it is refused before any work.
  if (digits.size() % 2 != 0) return std::nullopt;
  std::string bytes;
  bytes.reserve(digits.size() / 2);
  for (std::size_t i = 0; i < digits.size(); i += 2) {
    const int high = hex_digit_value(digits[i]);
    const int low = hex_digit_value(digits[i + 1]);
    if (high < 0 || low < 0) return std::nullopt;
    // Digits "7A" give 7*16+10 = 122.
    bytes += static_cast<char>(high * 16 + low);
  }
  return bytes;
}

}  // namespace ember
