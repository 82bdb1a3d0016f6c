#pragma once
// The private Wine runtime that the server publishes: its list fetched, its files
// downloaded into <runtime>/dl, new or changed archives unpacked, wine checked, and
// DXVK's d3d9.dll placed next to the game.

#include <array>
#include <filesystem>
#include <string_view>

#include "base/result.h"
#include "files/list/manifest.h"
#include "net/api_client.h"
#include "progress/shared_state.h"
#include "wine/wine_setup.h"

namespace ember {

// What this step writes into the game folder itself: DXVK's library and the side file
// it is copied through. A game files list naming either would have its file replaced
// or deleted here after its download succeeded.
inline constexpr std::array<std::string_view, 2> FILES_PLACED_IN_GAME_FOLDER = {"d3d9.dll",
                                                                                "d3d9.dll.tmp"};

// The reporter shows the progress, marks the steps after the list's verification (the
// download, the unpack, Wine's check and d3d9.dll's place) for the log, and its control
// ends the work at the next checkpoint. A list fetched (and checked) already is handed
// in as `fetched_list`; without one the list is fetched here.
Outcome provision_runtime(const ApiClient& client, const std::filesystem::path& game_dir,
                          const Reporter& reporter,
                          const WineSetup& setup = wine_setup_from_system(),
                          const Manifest* fetched_list = nullptr);

// What the runtime's list is called when it is fetched, and the sentence a failure to
// get it is worded into: the list's own sentences come after "The Linux runtime list is
// not available: ", which already names it; what they add is that the fault lies with
// the server's copy.
inline constexpr std::string_view RUNTIME_LIST_COPY = "the server's copy";
Failure runtime_list_unavailable(const Failure& failure);

// The sentence shown as the runtime's list is fetched and verified.
inline constexpr const char* CHECKING_RUNTIME = "Checking the Windows runtime...";

// Step by step, for the pieces a test wants alone.

// Runs "<runtime>/wine/bin/wine --version" with the launcher's own environment.
Outcome check_wine_starts(const WineSetup& setup);

// Copies <runtime>/dl/d3d9.dll over <game>/d3d9.dll unless both are already equal.
Outcome place_d3d9(const std::filesystem::path& game_dir, const WineSetup& setup);

}  // namespace ember
