#pragma once
// The trusted metadata on disk: one file per role under its unversioned, percent-
// encoded name ("timestamp.json", "..%2Fteam.json"), written byte for byte as the
// server sent it and flushed to disk before the call returns.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"

namespace ember::trust {

// Upper bounds on the size of each metadata file: a server cannot fill memory.
inline constexpr std::uint64_t kMaxRootBytes = 512 * 1024;
inline constexpr std::uint64_t kMaxTimestampBytes = 16 * 1024;
inline constexpr std::uint64_t kMaxSnapshotBytes = 4 * 1024 * 1024;
inline constexpr std::uint64_t kMaxTargetsBytes = 8 * 1024 * 1024;

std::filesystem::path trusted_file(const std::filesystem::path& dir, std::string_view role);
// The role's trusted bytes, or nothing when there are none (or they cannot be read).
std::optional<std::string> read_trusted(const std::filesystem::path& dir, std::string_view role,
                                        std::uint64_t max_bytes);
Outcome write_trusted(const std::filesystem::path& dir, std::string_view role,
                      std::string_view bytes);
// Removes the role's file: a metadata file whose signing keys were replaced.
void forget_trusted(const std::filesystem::path& dir, std::string_view role);

}  // namespace ember::trust
