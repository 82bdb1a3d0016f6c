// What the player's other actions do to a Play under way: closing the window stops it
// before its next step (never a game started after the launcher was closed), and a
// second Play on the same data folder is turned away while the first one runs.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "eventually.h"
#include "play/play_lock.h"
#include "play_fixture.h"
#include "process_table.h"

namespace ember {
namespace {

using namespace std::chrono_literals;

// Waits until the server holds a request back; false after a bound that only keeps a
// broken build from hanging the run.
bool wait_until_held(const FakeGameServer& server) {
  return test::eventually(
      60s, [&] { return server.held_arrived(); }, 5ms);
}

bool requested_under(const FakeGameServer& server, const std::string& prefix) {
  for (const auto& request : server.arrivals())
    if (request.path.rfind(prefix, 0) == 0) return true;
  return false;
}

struct StopCase {
  const char* step;            // where Play is when the window closes
  const char* held;            // the request the server holds back meanwhile
  const char* never_fetched;   // requests of steps that must not start
  bool before_the_game_files;  // closed before the game folder is made
};

std::ostream& operator<<(std::ostream& out, const StopCase& c) { return out << c.step; }

class StopTest : public PlayFixture, public ::testing::WithParamInterface<StopCase> {};

// The window closes while the server holds the request of one step; then the request
// is answered. The step under way may finish, but nothing after it starts: no request
// of a later step, no unpack, no prefix, no game, and no phase for a window that is gone.
TEST_P(StopTest, AClosedWindowStartsNoFurtherStep) {
  const StopCase& c = GetParam();
  FakeGameServer server(game_source(), runtime_source());
  server.add_account("alice", "secret1");
  server.hold_once(c.held);
  RecordingReporter recorder;

  std::thread closer([&] {
    if (wait_until_held(server)) recorder.control->request_stop();
    server.release_held();
  });
  const std::string err = run(job({server.url()}, recorder));
  closer.join();

  ASSERT_FALSE(recorder.control->checkpoint()) << "the server never held " << c.held;
  EXPECT_FALSE(requested_under(server, c.never_fetched)) << c.step;
  EXPECT_FALSE(fs::exists(data() / "runtime" / "wine" / "bin" / "wine")) << c.step;
  EXPECT_FALSE(fs::exists(data() / "prefix")) << c.step;
  EXPECT_EQ(err.find("game wrapper started"), std::string::npos) << err;
  EXPECT_TRUE(recorder.all<Phase::Started>().empty());
  EXPECT_TRUE(recorder.all<Phase::Failed>().empty());
  if (c.before_the_game_files) {
    EXPECT_FALSE(fs::exists(data() / "game")) << c.step;
  }
}

INSTANTIATE_TEST_SUITE_P(
    HeldRequests, StopTest,
    ::testing::Values(
        StopCase{"signing in", "/api/login", "/client/", true},
        StopCase{"fetching the game files list", "/client/manifest.json", "/client/files/", true},
        StopCase{"downloading a game file", "/client/files/data/maps/town.bin", "/client/runtime/",
                 false},
        StopCase{"fetching the runtime list", "/client/runtime/linux/manifest.json",
                 "/client/runtime/linux/files/", false},
        StopCase{"downloading the runtime", "/client/runtime/linux/files/wine-9.0-x86_64.tar.zst",
                 "/nothing-after-it", false}),
    [](const auto& param_info) {
      std::string name = param_info.param.step;
      for (char& ch : name)
        if (ch == ' ') ch = '_';
      return name;
    });

using PlayLockTest = PlayFixture;

// Two launchers on one data folder: while the first Play runs (held at the game files
// list), a second one fails at once with the player's sentence, before asking the
// server anything or writing a file; once the first has ended, Play works again.
TEST_F(PlayLockTest, ASecondPlayOnTheSameDataFolderIsTurnedAwayUntouched) {
  FakeGameServer server(game_source(), runtime_source());
  server.add_account("alice", "secret1");
  server.hold_once("/client/manifest.json");
  RecordingReporter first;
  RecordingReporter second;
  PlayJob second_job = job({server.url()}, second);
  const fs::path second_config = dir_ / "second-config";
  second_job.settings_saver =
      std::make_shared<SettingsSaver>(second_config, std::make_shared<SecretServiceKeyring>());
  std::size_t arrivals_before = 0;
  std::size_t arrivals_after = 0;
  bool game_folder_after = true;

  std::thread second_player([&] {
    if (wait_until_held(server)) {
      arrivals_before = server.arrivals().size();
      run_play(second_job);
      arrivals_after = server.arrivals().size();
      game_folder_after = fs::exists(data() / "game");
    }
    server.release_held();
  });
  const std::string err = run(job({server.url()}, first));
  second_player.join();

  ASSERT_EQ(second.phases->size(), 1u);
  EXPECT_EQ(failure(second), PLAY_LOCK_HELD);
  EXPECT_EQ(arrivals_after, arrivals_before);
  EXPECT_FALSE(fs::exists(second_config));
  EXPECT_FALSE(game_folder_after);
  EXPECT_TRUE(last(first).is<Phase::Started>()) << failure(first);

  RecordingReporter third;
  run(job({server.url()}, third));
  EXPECT_TRUE(last(third).is<Phase::Started>()) << failure(third);
}

// The number a file names once it is there; -1 after a bound that only keeps a broken
// build from hanging the run.
pid_t pid_in(const fs::path& file) {
  long pid = 0;
  const bool named = test::eventually(30s, [&] {
    std::ifstream in(file);
    return in >> pid && pid > 0;
  });
  return named ? static_cast<pid_t>(pid) : -1;
}

// Whether a process of the group still runs (zombies waiting for init to reap them do
// not); processes killed a moment ago are given a while to go.
bool group_runs(pid_t group) {
  const bool ended = test::eventually(
      10s,
      [&] {
        const auto processes = test::running_processes();
        return std::none_of(processes.begin(), processes.end(),
                            [&](const auto& process) { return process.group == group; });
      },
      20ms);
  return !ended;
}

using StopDuringWinebootTest = PlayFixture;

// The window closes while the first wineboot runs (held there by the test). Play ends
// quietly; by the time the worker has let go of the Play lock nothing of wineboot's
// process group runs on, and the prefix is still marked unfinished, so the next Play
// makes it again from nothing and starts the game.
TEST_F(StopDuringWinebootTest, AClosedWindowEndsWinebootAndTheNextPlayMakesThePrefixAgain) {
  FakeGameServer server(game_source(), runtime_source());
  server.add_account("alice", "secret1");
  const fs::path hold = dir_ / "hold-wineboot";
  test::write_file(hold, "");
  RecordingReporter recorder;
  PlayJob held = job({server.url()}, recorder);
  held.wine_setup->environment["STANDIN_WINEBOOT_HOLD"] = hold.string();
  held.wine_setup->limits.wineboot = 60s;  // only a broken build waits this long
  const fs::path prefix = data() / "prefix";

  pid_t wineboot = -1;
  bool outlived_the_stop = false;
  std::thread closer([&] {
    wineboot = pid_in(prefix / "wineboot.pid");
    recorder.control->request_stop();
    outlived_the_stop = wineboot > 0 && group_runs(wineboot);
  });
  const std::string err = run(held);
  closer.join();

  ASSERT_GT(wineboot, 0) << "wineboot never ran";
  EXPECT_FALSE(outlived_the_stop) << "wineboot's process group still ran after the stop";
  EXPECT_FALSE(group_runs(wineboot)) << "the worker let go of the lock before wineboot ended";
  EXPECT_TRUE(take_play_lock(data()));
  EXPECT_TRUE(fs::exists(prefix / ".emberfallow-creating"));
  EXPECT_EQ(err.find("game wrapper started"), std::string::npos) << err;
  EXPECT_TRUE(recorder.all<Phase::Started>().empty());
  EXPECT_TRUE(recorder.all<Phase::Failed>().empty());

  fs::remove(hold);
  RecordingReporter next;
  run(job({server.url()}, next));
  ASSERT_TRUE(last(next).is<Phase::Started>()) << failure(next);
  EXPECT_TRUE(fs::exists(prefix / "system.reg"));
  EXPECT_FALSE(fs::exists(prefix / ".emberfallow-creating"));
  EXPECT_FALSE(fs::exists(prefix / "wineboot.pid")) << "the unfinished prefix was taken over";
}

}  // namespace
}  // namespace ember
