#pragma once
// The chain of root metadata a signing folder has published: "roots/1.root.json",
// "roots/2.root.json", ... beside the keys. The first is made with the folder's keys on
// first use; each rotation adds the next, signed by the root key it replaces and by
// the new one, so a launcher that trusts any root of the chain can walk to the last.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>

#include "base/result.h"
#include "signed_metadata.h"

namespace ember::devserver {

// How long a root is valid from its signing.
inline constexpr std::chrono::hours ROOT_LIFETIME{24 * 365};

// Every root of the chain by version, as published; the first is made when there is none.
Result<std::map<std::uint64_t, std::string>> open_root_chain(const std::filesystem::path& dir,
                                                             const RoleKeys& keys,
                                                             Clock::time_point now);

// Replaces the root key: the old one is kept as "root.<N>.key", a new "root.key" is
// made, and "roots/<N+1>.root.json" names it, signed by both. Returns N+1.
Result<std::uint64_t> rotate_root(const std::filesystem::path& dir, Clock::time_point now);

}  // namespace ember::devserver
