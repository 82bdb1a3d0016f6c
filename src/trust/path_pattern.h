#pragma once
// Which delegated role may speak for which target names.

#include <string_view>

#include "trust/metadata.h"

namespace ember::trust {

// A target name against one pattern, part by part between the '/': a '*' stands for
// any characters within its part (it never crosses a '/'), '?' for one, "[abc]" and
// "[!abc]" (with ranges) for one of a set. Both must have the same number of parts.
bool path_matches_pattern(std::string_view target, std::string_view pattern);

// Whether `role` is trusted for `target`: one of its patterns matches, or the hex
// SHA-256 of the name starts with one of its hash prefixes.
bool role_covers_target(const DelegatedRole& role, std::string_view target);

}  // namespace ember::trust
