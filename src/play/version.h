#pragma once
// Version texts as the file list states them ("launcher_min") and their order.

#include <cstdint>
#include <string_view>
#include <vector>

namespace ember {

// Split at every "."; each piece, trimmed, is an unsigned decimal number with an
// optional leading "+". A piece that is empty, holds anything else or does not fit
// 64 bits counts as 0. The empty text is one empty piece: {0}.
std::vector<std::uint64_t> parse_version(std::string_view text);

// Element by element from the start; the first difference decides, and a list that is
// a prefix of the other is the smaller one ({1, 0} < {1, 0, 0}).
bool version_less(const std::vector<std::uint64_t>& a, const std::vector<std::uint64_t>& b);

// parse_version on both sides, then version_less.
bool version_less(std::string_view a, std::string_view b);

}  // namespace ember
