#pragma once
// Files in the game folder that Wine would load or run but that no signed list put
// there: a library planted beside the client (Wine prefers a native wsock32.dll there),
// a d3d9.dll an earlier runtime list placed, an old program. They are moved aside before
// the game starts, never deleted: what the player or a mod put there can be taken back.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "files/list/manifest.h"

namespace ember {

// Whether Wine would load or run a file of this name: a ".dll" or ".exe", or a name the
// launcher's DLL overrides speak of, in any letter case.
bool is_windows_program_name(std::string_view file_name);

struct SetAside {
  std::filesystem::path folder;    // where they went; empty when nothing moved
  std::vector<std::string> moved;  // their paths in the game folder, "/" between parts
};

// Moves every file of `game_dir` (folders included, links not followed) that
// is_windows_program_name picks and that is neither a path of `listed` nor one of
// `placed` into a new folder under `set_aside_root` named by the time, keeping its path.
Result<SetAside> set_aside_unlisted_programs(const std::filesystem::path& game_dir,
                                             const std::vector<FileEntry>& listed,
                                             const std::vector<std::string>& placed,
                                             const std::filesystem::path& set_aside_root);

}  // namespace ember
