#pragma once
// Parsing JSON that comes from outside. Building, copying and printing a DOM recurse,
// so the nesting depth is checked by an iterative SAX pass before any DOM exists.

#include <cstddef>
#include <string_view>

#include <nlohmann/json.hpp>

#include "status/result.h"

namespace ember {

inline constexpr std::size_t kMaxJsonDepth = 64;

// The value, or the JSON reader's own description of what is wrong with the text.
Result<nlohmann::json> parse_bounded_json(std::string_view text,
                                          std::size_t max_depth = kMaxJsonDepth);

}  // namespace ember
