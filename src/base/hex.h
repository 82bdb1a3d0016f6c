#pragma once
// Lower-case hexadecimal, the form of every digest and of a password kept in the
// settings file without a keyring.

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace ember {

// Appends the two digits of one byte.
void append_hex_byte(std::string& out, unsigned char byte);

std::string to_hex(std::span<const unsigned char> bytes);
std::string to_hex(std::string_view bytes);

// The value of one digit of either letter case, or -1 for anything else.
int hex_digit_value(char digit);

// The bytes the digits spell, or nothing for an odd count or a character that is not
// a digit.
std::optional<std::string> bytes_from_hex(std::string_view digits);

}  // namespace ember
