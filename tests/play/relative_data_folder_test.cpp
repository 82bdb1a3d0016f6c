// LOCALAPPDATA set to the empty text names a data folder relative to the working
// directory. Wine starts inside the game folder, so the launcher must have made that
// folder absolute before any step uses it.

#include <gtest/gtest.h>
#include <unistd.h>

#include "play_fixture.h"
#include "store/directories.h"

namespace ember {
namespace {

using RelativeDataFolderTest = PlayFixture;

// Changes the process's working directory for one test and back.
class WorkingDirectory {
 public:
  explicit WorkingDirectory(const fs::path& folder) : previous_(fs::current_path()) {
    fs::current_path(folder);
  }
  ~WorkingDirectory() { fs::current_path(previous_); }
  WorkingDirectory(const WorkingDirectory&) = delete;
  WorkingDirectory& operator=(const WorkingDirectory&) = delete;

 private:
  fs::path previous_;
};

TEST_F(RelativeDataFolderTest, AnEmptyLocalAppDataStillReachesTheStartedGame) {
  FakeGameServer server(game_source(), runtime_source());
  server.add_account("alice", "secret1");
  const fs::path cwd = dir_ / "cwd";
  fs::create_directories(cwd);
  WorkingDirectory inside(cwd);
  environment_.set("LOCALAPPDATA", "");
  environment_.set("STANDIN_GAME_SECONDS", "30");

  RecordingReporter recorder;
  PlayJob play = job({server.url()}, recorder);
  // The player's own folders, as the window hands them over.
  play.game_dir = game_dir();
  play.wine_setup.reset();
  run(play);

  ASSERT_TRUE(last(recorder).is<Phase::Started>()) << failure(recorder);
  EXPECT_TRUE(fs::is_regular_file(cwd / "Emberfallow/game/data/maps/town.bin"));
  EXPECT_TRUE(fs::exists(cwd / "Emberfallow/prefix/system.reg"));
}

}  // namespace
}  // namespace ember
