#pragma once
// Small text helpers for values that come from outside (files, the environment, what
// child processes print): UTF-8 validation, lossy conversion and trimming of Unicode
// white space.

#include <string>
#include <string_view>

namespace ember::text {

// Well-formed UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool is_valid_utf8(std::string_view text);

// The bytes as UTF-8 text: each maximal invalid subpart becomes one U+FFFD, the way
// Unicode recommends, so "\xE2\x82x" gives one replacement and then "x".
std::string to_valid_utf8(std::string_view bytes);

// Removes characters with the Unicode White_Space property from both ends. Trimming
// stops at the first byte sequence that is not UTF-8, so a damaged text is kept.
std::string_view trim_white_space(std::string_view text);

}  // namespace ember::text
