// What the player's other actions do to a Play under way: closing the window stops it
// before its next step (never a game started after the launcher was closed), and a
// second Play on the same data folder is turned away while the first one runs.

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "play/play_lock.h"
#include "play_fixture.h"

namespace ember {
namespace {

using namespace std::chrono_literals;

// Waits until the server holds a request back; false after a bound that only keeps a
// broken build from hanging the run.
bool wait_until_held(const FakeGameServer& server) {
  const auto until = std::chrono::steady_clock::now() + 60s;
  while (!server.held_arrived()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(5ms);
  }
  return true;
}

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

}  // namespace
}  // namespace ember
