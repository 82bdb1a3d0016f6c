#pragma once
// The chain of root metadata a signing folder has published: "roots/1.root.json",
// "roots/2.root.json", ... beside the keys. The first is made with the folder's keys on
// first use; each rotation adds the next, signed by the root key it replaces and by
// the new one, so a launcher that trusts any root of the chain can walk to the last.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include "base/result.h"
#include "signed_metadata.h"

namespace ember::devserver {

// How long a root is valid from its signing.
inline constexpr std::chrono::hours ROOT_LIFETIME{24 * 365};

// Every root of the chain by version, as published; empty when there is none.
Result<std::map<std::uint64_t, std::string>> read_root_chain(const std::filesystem::path& dir);

// The same; on the folder's first use, the first root is made, and the root key with it.
Result<std::map<std::uint64_t, std::string>> open_root_chain(const std::filesystem::path& dir,
                                                             Clock::time_point now);

// Replaces the root key and publishes "roots/<N+1>.root.json", naming the new key and
// signed by it and by the key the last root N names. That key is taken from
// `root_key_file` (one kept offline) or from the folder; there is no rotation without
// it. No key file is ever overwritten while it holds the only copy of a key a root
// names: "root.key", when it is replaced, is kept as "root.<N>.key" first. Returns N+1.
Result<std::uint64_t> rotate_root(const std::filesystem::path& dir, Clock::time_point now,
                                  const std::optional<std::filesystem::path>& root_key_file = {});

}  // namespace ember::devserver
