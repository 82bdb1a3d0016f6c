/*
 * Checks how config_dir, data_dir and the folders under the data folder follow XDG_CONFIG_HOME,
 * LOCALAPPDATA and HOME. Each table case sets or unsets the three variables through an EnvGuard
 * and compares the results with expected paths. The table shows that only an absolute
 * XDG_CONFIG_HOME replaces HOME/.config, that any set LOCALAPPDATA, even a relative or empty one,
 * replaces HOME/.local/share, and that an unset HOME leaves both at ./Emberfallow. Two more tests
 * show that the paths are read anew at each call and that reading them creates nothing.
 */
#include "store/directories.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "env_guard.h"

namespace ember {
namespace {

namespace fs = std::filesystem;

struct DirCase {
  const char* name;
  std::optional<std::string> xdg_config_home;  // nothing: unset
  std::optional<std::string> localappdata;
  std::optional<std::string> home;
  // These are the expected paths, and data is joined to the working directory before it is
  // compared. An absolute expectation such as /lad/Emberfallow stays as written, while a relative
  // one such as lad/Emberfallow becomes <cwd>/lad/Emberfallow.
  fs::path config;
  fs::path data;
};

// Test names (CTest shows this): the case's own name.
void PrintTo(const DirCase& c, std::ostream* out) { *out << c.name; }

class DirectoriesTest : public ::testing::TestWithParam<DirCase> {};

TEST_P(DirectoriesTest, FollowTheEnvironment) {
  const auto& c = GetParam();
  test::EnvGuard env;
  // An empty optional unsets the variable, which is not the same as setting it empty: with HOME
  // unset the result is ./Emberfallow, with HOME empty it is .config/Emberfallow.
  const auto apply = [&](const char* name, const std::optional<std::string>& value) {
    if (value)
      env.set(name, *value);
    else
      env.unset(name);
  };
  apply("XDG_CONFIG_HOME", c.xdg_config_home);
  apply("LOCALAPPDATA", c.localappdata);
  apply("HOME", c.home);
  // This is set to a value that no case expects, so a data_dir that read it would produce
  // /xdg/data paths and fail.
  env.set("XDG_DATA_HOME", "/xdg/data");  // never consulted

  // The data folder is made absolute against the working directory: Wine runs in the
  // game folder, where a relative runtime or prefix path would lead elsewhere.
  const fs::path data = fs::current_path() / c.data;
  EXPECT_EQ(config_dir(), c.config) << c.name;
  EXPECT_EQ(data_dir(), data) << c.name;
  EXPECT_EQ(game_dir(), data / "game");
  EXPECT_EQ(prefix_dir(), data / "prefix");
  EXPECT_EQ(runtime_dir(), data / "runtime");
  EXPECT_EQ(game_log_path(), data / "game.log");
}

INSTANTIATE_TEST_SUITE_P(
    Table, DirectoriesTest,
    ::testing::Values(DirCase{"home only", std::nullopt, std::nullopt, "/home/u",
                              "/home/u/.config/Emberfallow", "/home/u/.local/share/Emberfallow"},
                      DirCase{"absolute xdg", "/xdg/conf", std::nullopt, "/home/u",
                              "/xdg/conf/Emberfallow", "/home/u/.local/share/Emberfallow"},
                      DirCase{"relative xdg ignored", "conf", std::nullopt, "/home/u",
                              "/home/u/.config/Emberfallow", "/home/u/.local/share/Emberfallow"},
                      DirCase{"dot-relative xdg ignored", "./conf", std::nullopt, "/home/u",
                              "/home/u/.config/Emberfallow", "/home/u/.local/share/Emberfallow"},
                      DirCase{"empty xdg ignored", "", std::nullopt, "/home/u",
                              "/home/u/.config/Emberfallow", "/home/u/.local/share/Emberfallow"},
                      DirCase{"localappdata", std::nullopt, "/lad", "/home/u",
                              "/home/u/.config/Emberfallow", "/lad/Emberfallow"},
                      DirCase{"relative localappdata made absolute", std::nullopt, "lad", "/home/u",
                              "/home/u/.config/Emberfallow", "lad/Emberfallow"},
                      DirCase{"empty localappdata", std::nullopt, "", "/home/u",
                              "/home/u/.config/Emberfallow", "Emberfallow"},
                      DirCase{"home unset", std::nullopt, std::nullopt, std::nullopt,
                              "./Emberfallow", "./Emberfallow"},
                      DirCase{"home unset, relative xdg", "conf", std::nullopt, std::nullopt,
                              "./Emberfallow", "./Emberfallow"},
                      DirCase{"home unset, absolute xdg and localappdata", "/xdg", "/lad",
                              std::nullopt, "/xdg/Emberfallow", "/lad/Emberfallow"},
                      DirCase{"home empty", std::nullopt, std::nullopt, "", ".config/Emberfallow",
                              ".local/share/Emberfallow"}));

// HOME changes between calls and the result must follow it, so no value may be kept from the first
// call.
TEST(DirectoriesEnvTest, ResolvedAnewAtEachCall) {
  test::EnvGuard env;
  env.unset("XDG_CONFIG_HOME");
  env.unset("LOCALAPPDATA");
  env.set("HOME", "/first");
  EXPECT_EQ(config_dir(), fs::path("/first/.config/Emberfallow"));
  env.set("HOME", "/second");
  EXPECT_EQ(config_dir(), fs::path("/second/.config/Emberfallow"));
  EXPECT_EQ(data_dir(), fs::path("/second/.local/share/Emberfallow"));
}

TEST(DirectoriesEnvTest, NothingIsCreated) {
  test::EnvGuard env;
  env.unset("XDG_CONFIG_HOME");
  env.unset("LOCALAPPDATA");
  // This HOME does not exist, so any folder the calls made would show up as this path existing.
  env.set("HOME", "/nonexistent-ember-home");
  (void)config_dir();
  (void)game_log_path();
  EXPECT_FALSE(fs::exists("/nonexistent-ember-home"));
}

}  // namespace
}  // namespace ember
