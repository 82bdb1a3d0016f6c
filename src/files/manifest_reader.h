#pragma once
// Reads the text of a list of files, strictly: a damaged list is refused with the
// place of its first problem rather than half read.

#include <string_view>

#include "files/manifest.h"
#include "status/result.h"

namespace ember {

// Reads one list document. The failure is the reader's description of the first
// problem, ending "at line {} column {}".
Result<Manifest> read_manifest(std::string_view text);

}  // namespace ember
