#pragma once
// Where the Wine pieces live and which environment the launcher itself runs in.
// Production takes both from the system; tests hand in temporary folders and an
// environment of their own.

#include <chrono>
#include <filesystem>
#include <string>

#include "base/environment.h"

namespace ember {

// How long each Wine step may take before it counts as hung. A first wineboot on a
// slow disk takes a few minutes; none of them should ever take longer than these.
struct WineTimeLimits {
  std::chrono::milliseconds version{60'000};       // wine --version
  std::chrono::milliseconds wineboot{600'000};     // wineboot -i
  std::chrono::milliseconds server_wait{120'000};  // wineserver -w, never fatal
};

struct WineSetup {
  std::filesystem::path runtime;   // <data>/runtime
  std::filesystem::path prefix;    // <data>/prefix
  std::filesystem::path game_log;  // <data>/game.log
  Environment environment;         // the launcher's own environment
  WineTimeLimits limits;

  std::filesystem::path download_dir() const { return runtime / "dl"; }
  std::filesystem::path wine_bin_dir() const { return runtime / "wine" / "bin"; }
  std::filesystem::path wine_program() const { return wine_bin_dir() / "wine"; }
  std::filesystem::path wineserver_program() const { return wine_bin_dir() / "wineserver"; }
  std::filesystem::path dxvk_log_dir() const { return runtime / "logs"; }
};

// The user's data directory and the process environment.
WineSetup wine_setup_from_system();

// Everything under one data directory, with the given environment.
WineSetup wine_setup_under(const std::filesystem::path& data_dir, Environment environment);

}  // namespace ember
