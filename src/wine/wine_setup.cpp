/*
 * Builds a WineSetup in one of two ways: from the system's standard directories and this process's
 * environment, or from fixed names under one data folder; both use default time limits.
 */
#include "wine/wine_setup.h"

#include "store/directories.h"

namespace ember {

WineSetup wine_setup_from_system() {
  return WineSetup{runtime_dir(), prefix_dir(), game_log_path(), environment_of_this_process(),
                   WineTimeLimits{}};
}

// Every path sits under `data_dir`; for example "/d" gives "/d/runtime", "/d/prefix" and
// "/d/game.log".
WineSetup wine_setup_under(const std::filesystem::path& data_dir, Environment environment) {
  return WineSetup{data_dir / "runtime", data_dir / "prefix", data_dir / "game.log",
                   std::move(environment), WineTimeLimits{}};
}

}  // namespace ember
