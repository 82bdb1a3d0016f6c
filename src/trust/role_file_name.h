#pragma once
// A role's name as one safe part of a path or URL: letters, digits and "-._~" stay,
// every other byte becomes %XX (upper-case hex). "../x" so becomes "..%2Fx": no role
// name reaches outside the metadata folder or changes a URL's meaning.

#include <string>
#include <string_view>

namespace ember::trust {

std::string percent_encoded(std::string_view name);

// The same for a target's name in a URL's path, where its '/' stay: "dir/a b.txt"
// becomes "dir/a%20b.txt".
std::string percent_encoded_path(std::string_view name);

}  // namespace ember::trust
