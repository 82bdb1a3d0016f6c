// The whole launcher on a desktop whose keyring has not been set up yet: Debian's
// gnome-keyring, started as D-Bus would start it, answers the first store with its
// "Choose password for new keyring" dialog, and nobody answers that. The game must
// start all the same, the window close as usual, and the process leave once the
// keyring has had its time, with the password kept nowhere. CTest runs this inside a
// private bus session (dbus-run-session), so no real keyring takes part.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>

#include "desktop_session.h"
#include "eventually.h"
#include "fake_game_server.h"
#include "process_table.h"
#include "runtime_builder.h"
#include "temp_dir.h"

namespace ember {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

std::string file_text(const fs::path& path) {
  std::error_code ignored;
  return fs::is_regular_file(path, ignored) ? test::read_file(path) : std::string();
}

TEST(KeyringPromptTest, AnUnansweredNewKeyringDialogHoldsNeitherTheGameNorTheExit) {
  const char* bus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  // Started by hand on the desktop's bus, this would ask the real keyring.
  ASSERT_TRUE(std::getenv("EMBER_PRIVATE_BUS") && bus)
      << "run inside dbus-run-session with EMBER_PRIVATE_BUS=1 (ctest does)";
  test::TempDir dir;
  test::VirtualDisplay display;
  const fs::path run = dir / "run";
  fs::create_directories(run);
  chmod(run.c_str(), 0700);

  test::Environment desktop = display.environment();
  desktop["HOME"] = (dir / "home").string();
  desktop["XDG_RUNTIME_DIR"] = run.string();
  desktop["XDG_DATA_HOME"] = (dir / "home/.local/share").string();
  desktop["DBUS_SESSION_BUS_ADDRESS"] = bus;
  // The keyring's dialog is started by D-Bus on demand, with the bus's environment.
  ASSERT_EQ(
      test::run_tool({"dbus-update-activation-environment", "DISPLAY=" + display.name()}, desktop)
          .status,
      0);
  // No keyring exists under this HOME, so the first store asks for a new one.
  test::LoggedProcess keyring({"gnome-keyring-daemon", "--foreground", "--components=secrets"},
                              desktop, dir / "keyring.out", dir / "keyring.err");
  ASSERT_TRUE(test::eventually(
      10s,
      [&] {
        return test::run_tool(
                   {"dbus-send", "--session", "--print-reply", "--dest=org.freedesktop.DBus",
                    "/org/freedesktop/DBus", "org.freedesktop.DBus.NameHasOwner",
                    "string:org.freedesktop.secrets"},
                   desktop)
                   .output.find("boolean true") != std::string::npos;
      },
      100ms));

  test::write_file(dir / "server-game/vyr_client.exe", "MZ stand-in client");
  test::write_file(dir / "server-game/data/maps/town.bin", std::string(100'000, 't'));
  fs::create_directories(dir / "server-runtime");
  test::write_tar_zst(dir / "server-runtime/wine-9.0-x86_64.tar.zst", test::standin_wine_members());
  test::write_file(dir / "server-runtime/d3d9.dll", test::standin_file("d3d9.dll"));
  test::write_file(dir / "server-runtime/dxvk.conf", test::standin_file("dxvk.conf"));
  test::FakeGameServer server(dir / "server-game", dir / "server-runtime");
  server.add_account("alice", "secret1");

  test::Environment env = desktop;
  env["XDG_CONFIG_HOME"] = (dir / "config").string();
  env["LOCALAPPDATA"] = (dir / "data").string();
  env["EMBERFALLOW_SERVER_URL"] = server.url();
  env["USER"] = "player";
  env["EMBERFALLOW_TEST_LOGIN"] = "alice:secret1";
  env["STANDIN_GAME_SECONDS"] = "300";
  env["ASAN_OPTIONS"] = test::WINDOW_LAUNCHER_ASAN_OPTIONS;
  test::LoggedProcess launcher({EMBERFALLOW_LAUNCHER_PROGRAM}, env, dir / "launcher.out",
                               dir / "launcher.err");

  const fs::path game_log = dir / "data/Emberfallow/game.log";
  ASSERT_TRUE(test::eventually(
      60s, [&] { return file_text(game_log).find("program: vyr_client.exe") != std::string::npos; },
      100ms))
      << "the game never started; stderr: " << file_text(dir / "launcher.err");
  const auto game_started = Clock::now();
  const auto kill_game = [&] {
    for (pid_t wrapper : test::game_wrappers_in(dir / "data/Emberfallow/game"))
      kill(-wrapper, SIGKILL);
  };

  // The keyring's dialog is up and waits for a password nobody types.
  EXPECT_TRUE(test::eventually(
      30s,
      [&] {
        return !display.xdotool({"search", "--onlyvisible", "--class", "gcr-prompter"})
                    .output.empty();
      },
      100ms))
      << "no keyring dialog appeared; the test did not hold the store";

  // The window closes as usual, while the process still gives the keyring its time.
  EXPECT_TRUE(test::eventually(
      30s,
      [&] {
        return display
            .xdotool(
                {"search", "--onlyvisible", "--name", std::string("^") + test::WINDOW_TITLE + "$"})
            .output.empty();
      },
      100ms));
  EXPECT_TRUE(launcher.running());

  // Two minutes for the keyring after the 2.5 s the window stays; a margin on top.
  const auto status = launcher.wait_for_exit(150s);
  kill_game();
  ASSERT_TRUE(status) << "the launcher still waits for the keyring";
  EXPECT_EQ(*status, 0);
  EXPECT_GE(Clock::now() - game_started, 100s) << "the keyring was not given its time";

  const std::string settings = file_text(dir / "config/Emberfallow/launcher.json");
  EXPECT_NE(settings.find("\"username\": \"alice\""), std::string::npos) << settings;
  EXPECT_NE(settings.find("\"secret\": \"\""), std::string::npos) << settings;
  for (const auto& entry : fs::recursive_directory_iterator(dir.path())) {
    if (!entry.is_regular_file() || entry.path().filename() == "accounts.json") continue;
    const std::string content = file_text(entry.path());
    EXPECT_EQ(content.find("secret1"), std::string::npos) << entry.path();
    EXPECT_EQ(content.find("73656372657431"), std::string::npos) << entry.path();  // its hex
  }
}

}  // namespace
}  // namespace ember
