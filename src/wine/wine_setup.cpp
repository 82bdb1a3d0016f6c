#include "wine/wine_setup.h"

#include "store/directories.h"

namespace ember {

WineSetup wine_setup_from_system() {
  return WineSetup{runtime_dir(), prefix_dir(), game_log_path(), environment_of_this_process(),
                   WineTimeLimits{}};
}

std::string describe_time_limit(std::chrono::milliseconds limit) {
  const auto count = limit.count();
  auto plural = [](long long n, const char* unit) {
    return std::to_string(n) + " " + unit + (n == 1 ? "" : "s");
  };
  if (count % 60'000 == 0) return plural(count / 60'000, "minute");
  if (count % 1000 == 0) return plural(count / 1000, "second");
  return plural(count, "millisecond");
}

WineSetup wine_setup_under(const std::filesystem::path& data_dir, Environment environment) {
  return WineSetup{data_dir / "runtime", data_dir / "prefix", data_dir / "game.log",
                   std::move(environment), WineTimeLimits{}};
}

}  // namespace ember
