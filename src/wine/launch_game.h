#pragma once
// Starts the game client through Wine, detached in its own process group, with all
// of its output in game.log.

#include <filesystem>
#include <string>
#include <vector>

#include "base/result.h"
#include "net/sign_in.h"
#include "progress/shared_state.h"
#include "wine/wine_setup.h"

namespace ember {

// Runs wine on "$@", keeps the game's status, waits for the prefix's server to shut
// down, then exits with the game's status.
inline constexpr const char* GAME_WRAPPER_SCRIPT = "wine \"$@\"; s=$?; wineserver -w; exit $s";

// The client's 23 command-line arguments.
std::vector<std::string> game_arguments(const LaunchInfo& launch, const std::string& language);

// `stop`'s record is asked once the prefix is ready, and again at the start itself,
// under the lock its request_stop takes: a stop either ends the launch there (no game)
// or returns only once the game has started. A stop during the prefix's creation ends
// wineboot at once (see prepare_prefix).
Outcome launch_game(const std::filesystem::path& game_dir, const LaunchInfo& launch,
                    const std::string& language, const StatusCallback& report_status,
                    const WineSetup& setup = wine_setup_from_system(), const Reporter& stop = {});

}  // namespace ember
