#pragma once
// The one environment every Wine process runs with: the private runtime first on
// PATH, the launcher's own prefix, DXVK's files, and nothing of the launcher's that
// is not Wine's business (LD_PRELOAD, the test login, another Wine's locations).

#include <filesystem>

#include "base/process.h"
#include "wine/wine_setup.h"

namespace ember {

inline constexpr const char* WINE_DLL_OVERRIDES =
    "d3d9=n,b;d3dx9_43=n,b;wsock32=n,b;dinput8=b;mscoree,mshtml,winemenubuilder.exe=d";

// Rewrites the command's environment (which starts as the launcher's own) and sets
// its working directory to the game folder. Cannot fail.
void apply_wine_environment(Command& command, const std::filesystem::path& game_dir,
                            const WineSetup& setup);

// Takes out what no child of the launcher may inherit.
void remove_private_variables(Environment& environment);

}  // namespace ember
