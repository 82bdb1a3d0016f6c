#pragma once
// Small text helpers for what children print and what the system hands over.

#include <string>
#include <string_view>

namespace ember {

bool is_valid_utf8(std::string_view bytes);

// Invalid sequences become U+FFFD, one per maximal invalid subpart.
std::string to_valid_utf8(std::string_view bytes);

// Without white space at either end.
std::string_view trim_white_space(std::string_view text);

}  // namespace ember
