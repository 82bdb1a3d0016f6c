#pragma once
// A data folder, a game folder and a launcher environment of the test's own, so
// nothing reaches the real user's folders or depends on the test runner's
// environment.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "progress/shared_state.h"
#include "recording_reporter.h"
#include "temp_dir.h"
#include "wine/wine_setup.h"

namespace ember::test {

class WineFixture : public ::testing::Test {
 protected:
  WineFixture() {
    std::filesystem::create_directories(game);
    setup = wine_setup_under(data, base_environment());
  }

  Environment base_environment() const {
    const char* path = std::getenv("PATH");
    return {{"PATH", path ? path : "/usr/bin:/bin"},
            {"HOME", temp.path().string()},
            {"USER", "player"},
            // A user's own prefix must never be the one that gets used.
            {"WINEPREFIX", (temp / "users-own-prefix").string()}};
  }

  // Keeps each busy sentence in `reports`; `control` stops the work.
  Reporter recorder() {
    return busy_listener([this](const std::string& text) { reports.push_back(text); }, control);
  }

  TempDir temp;
  std::filesystem::path data = temp / "data";
  std::filesystem::path game = temp / "game";
  WineSetup setup;
  std::vector<std::string> reports;
  std::shared_ptr<PlayControl> control = std::make_shared<PlayControl>();
};

}  // namespace ember::test
