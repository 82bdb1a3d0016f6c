#pragma once
// Starts the game client through Wine, detached in its own process group, with all
// of its output in game.log.

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "net/sign_in.h"
#include "status/result.h"
#include "status/shared_state.h"
#include "wine/wine_setup.h"

namespace ember {

// Runs wine on "$@", keeps the game's status, waits for the prefix's server to shut
// down, then exits with the game's status.
inline constexpr const char* GAME_WRAPPER_SCRIPT = "wine \"$@\"; s=$?; wineserver -w; exit $s";

// The client's 23 command-line arguments.
std::vector<std::string> game_arguments(const LaunchInfo& launch, const std::string& language);

// `stop_requested`, when given, is asked once the prefix is ready and just before the
// game starts: true ends the launch there (the player closed the launcher meanwhile).
Outcome launch_game(const std::filesystem::path& game_dir, const LaunchInfo& launch,
                    const std::string& language, const StatusCallback& report_status,
                    const WineSetup& setup = wine_setup_from_system(),
                    const std::function<bool()>& stop_requested = {});

}  // namespace ember
