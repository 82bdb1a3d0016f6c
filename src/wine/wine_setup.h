#pragma once
// Where the Wine pieces live and which environment the launcher itself runs in.
// Production takes both from the system; tests hand in temporary folders and an
// environment of their own.

#include <filesystem>

#include "wine/process.h"

namespace ember {

struct WineSetup {
  std::filesystem::path runtime;   // <data>/runtime
  std::filesystem::path prefix;    // <data>/prefix
  std::filesystem::path game_log;  // <data>/game.log
  Environment environment;         // the launcher's own environment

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
