#pragma once
// Counting characters in UTF-8 text, for the fields' character limits and the
// password's minimum length (characters, not bytes).

#include <cstddef>
#include <string_view>

namespace ember {

// Characters (code points); a broken sequence counts one per byte.
std::size_t utf8_length(std::string_view text);

// Byte offset of the character with the given index (or the text's size past its end).
std::size_t utf8_offset(std::string_view text, std::size_t characters);

}  // namespace ember
