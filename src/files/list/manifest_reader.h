#pragma once
// Reads the text of a list of files, strictly: a damaged list is refused with the
// place of its first problem rather than half read.

#include <cstddef>
#include <string_view>

#include "base/result.h"
#include "files/list/manifest.h"

namespace ember {

// The most entries a list may hold. A game has tens of thousands of files; each entry
// costs over a hundred bytes in memory however short its text, so a list of millions
// of tiny entries would cost many times its own size.
inline constexpr std::size_t MAX_LIST_ENTRIES = 1'000'000;

// Reads one list document. The failure is the reader's description of the first
// problem, ending "at line {} column {}".
Result<Manifest> read_manifest(std::string_view text);

}  // namespace ember
