#pragma once
// Starts the game client through Wine, detached in its own process group, with all
// of its output in game.log.

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "base/result.h"
#include "base/thread_owner.h"
#include "net/sign_in.h"
#include "progress/shared_state.h"
#include "wine/wine_setup.h"

namespace ember {

// Runs wine on "$@", keeps the game's status, waits for the prefix's server to shut
// down, then exits with the game's status.
inline constexpr const char* GAME_WRAPPER_SCRIPT = "wine \"$@\"; s=$?; wineserver -w; exit $s";

// The client's 23 command-line arguments.
std::vector<std::string> game_arguments(const LaunchInfo& launch, const std::string& language);

// Whether the sign-in's answer says where the game runs; checked right after the
// sign-in, so an answer the game cannot start from costs no runtime and no prefix.
Outcome check_launch_info(const LaunchInfo& launch);

// Gives back the process number of the wrapper (the leader of the game's process
// group). The reporter's control is asked once the prefix is ready (prepare_prefix, which
// a stop during its creation ends at once), and again at the start itself, under the
// lock its request_stop takes: a stop either ends the launch there (no game) or returns
// only once the game has started. `reaper`, when given, gets a thread that reaps the
// wrapper once it ends; without one the caller reaps it.
Result<pid_t> launch_game(const std::filesystem::path& game_dir, const LaunchInfo& launch,
                          const std::string& language, const Reporter& reporter,
                          const WineSetup& setup = wine_setup_from_system(),
                          ThreadOwner* reaper = nullptr);

// How often the reaper asks whether the wrapper has ended.
inline constexpr std::chrono::milliseconds REAP_INTERVAL{100};

}  // namespace ember
