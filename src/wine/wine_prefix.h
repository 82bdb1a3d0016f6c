#pragma once
// The launcher's own Wine prefix: created on first use by wineboot, and the game
// client's temporary folder inside the Wine user's folder.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "progress/shared_state.h"
#include "wine/wine_setup.h"

namespace ember {

// Returns at once when the prefix has its registry and Windows folder and its creation
// was not interrupted; otherwise runs "wine wineboot -i" and "wineserver -w" and checks
// for the registry. A wineboot that was killed or ran out of time fails, and then the
// prefix's server is ended too ("wineserver -k"), also one in a session of its own.
// Reports SETTING_UP_PREFIX when it must run wineboot. The player's stop (the
// reporter's control) kills wineboot's process group at once and ends the call with
// STOPPED once that group is reaped and the server ended; the prefix then stays marked
// unfinished, so the next Play makes it again from nothing.
Outcome prepare_prefix(const std::filesystem::path& game_dir, const Reporter& reporter,
                       const WineSetup& setup);

// True when prepare_prefix would return at once.
bool prefix_is_ready(const WineSetup& setup);

inline constexpr const char* SETTING_UP_PREFIX =
    "Setting up Windows compatibility (first start only, about a minute)...";

// The user folder name to use: the smallest of `folder_names` (byte-wise) that is
// neither "Public" nor "Default" in any letter case, else `fallback_user` when it is
// usable, else nothing.
std::optional<std::string> choose_wine_user(const std::vector<std::string>& folder_names,
                                            const std::optional<std::string>& fallback_user);

// The Wine user of the prefix: choose_wine_user over <prefix>/drive_c/users, with the
// launcher's USER as the fallback.
std::optional<std::string> find_wine_user(const WineSetup& setup);

// Creates <prefix>/drive_c/users/<user>/AppData/Local/Temp/QMRClient.
Outcome prepare_wine_temp(const WineSetup& setup);

}  // namespace ember
