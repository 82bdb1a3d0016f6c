#pragma once
// Small text helpers for values that come from outside (files, the environment, what
// child processes print, what the player types): UTF-8 validation, lossy conversion,
// counting characters and trimming of Unicode white space. One decoder under all of
// them, so a broken sequence is one character wherever it is counted or replaced.

#include <cstddef>
#include <string>
#include <string_view>

namespace ember::text {

// Well-formed UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool is_valid_utf8(std::string_view text);

// The bytes as UTF-8 text: each maximal invalid subpart becomes one U+FFFD, the way
// Unicode recommends, so "\xE2\x82x" gives one replacement and then "x".
std::string to_valid_utf8(std::string_view bytes);

// Characters (code points), each maximal invalid subpart counted as one, as the one
// U+FFFD that to_valid_utf8 puts in its place: "a\xFFb" is three, "\xE2\x82x" two.
std::size_t utf8_length(std::string_view text);

// Byte offset of the character with the given index, counted as utf8_length counts
// (the text's size past its end), so a cut there never splits a whole character.
std::size_t utf8_offset(std::string_view text, std::size_t characters);

// Where the byte at `offset` stands: the line breaks ("\n") before it, and the bytes
// between the last of them and it. A reader that stopped there says "line" and
// "column" from these, counting from 0 or 1 as its own wording does.
struct TextPosition {
  std::size_t line_breaks = 0;
  std::size_t column = 0;
};
TextPosition position_in(std::string_view text, std::size_t offset);

// Removes characters with the Unicode White_Space property from both ends. Trimming
// stops at the first byte sequence that is not UTF-8, so a damaged text is kept.
std::string_view trim_white_space(std::string_view text);

}  // namespace ember::text
