#pragma once
// The installed-files record: for each list name, what the file looked like when
// the launcher last hashed or installed it. It is only a cache; losing it costs one
// full hashing pass.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <unordered_map>

namespace ember {

inline constexpr std::string_view STATE_FILE_NAME = ".launcher-state.json";

struct KnownFile {
  std::uint64_t size = 0;
  std::uint64_t modified = 0;  // whole seconds since 1970; 0 when unknown or earlier
  std::string sha256;          // lower-case hexadecimal

  bool operator==(const KnownFile&) const = default;
};

// Keyed by the name exactly as the list writes it.
using LauncherState = std::unordered_map<std::string, KnownFile>;

// Never fails: a missing or damaged record gives an empty map.
LauncherState load_state(const std::filesystem::path& dir);

// Side file then rename; errors are ignored (the old record simply stays).
void save_state(const std::filesystem::path& dir, const LauncherState& state);

// The compact text that save_state writes.
std::string state_to_text(const LauncherState& state);

}  // namespace ember
