#pragma once
// Bytes against the length and hashes that signed metadata gives for them.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace ember::trust {

// The lower-case hex digest of `bytes` by "sha256" or "sha512"; nothing for any other
// algorithm.
std::optional<std::string> hex_digest(std::string_view algorithm, std::string_view bytes);

// Whether `bytes` has the length (when given) and every one of the hashes. A hash by an
// algorithm this client does not know cannot be checked, so it never matches.
bool matches_length_and_hashes(std::string_view bytes, std::optional<std::uint64_t> length,
                               const std::map<std::string, std::string>& hashes);

}  // namespace ember::trust
