#pragma once
// The launcher state on disk. It is only a cache; losing it costs one full
// hashing pass.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "files/state/launcher_state_map.h"

namespace ember {

inline constexpr std::string_view STATE_FILE_NAME = ".launcher-state.json";

// Never fails: a missing or damaged record gives an empty map.
LauncherState load_state(const std::filesystem::path& dir);

// Side file then rename; errors are ignored (the old record simply stays).
void save_state(const std::filesystem::path& dir, const LauncherState& state);

// The compact text that save_state writes.
std::string state_to_text(const LauncherState& state);

// A record file's text read back: by the compact reader, by the strict one for
// anything else; empty when neither accepts the text.
LauncherState read_state_text(std::vector<char> text);

}  // namespace ember
