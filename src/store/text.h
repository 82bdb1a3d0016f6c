#pragma once
// Small text helpers for values that come from outside (files, the environment):
// UTF-8 validation and trimming of Unicode white space.

#include <string_view>

namespace ember::text {

// Well-formed UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool is_valid_utf8(std::string_view text);

// Removes characters with the Unicode White_Space property from both ends. Trimming
// stops at the first byte sequence that is not UTF-8, so a damaged text is kept.
std::string_view trim_white_space(std::string_view text);

}  // namespace ember::text
