// The game download on a data folder with too little room: the pipeline stops after
// verification, before the first file request, with the two figures and the folder.

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "files/download/free_space.h"
#include "play_fixture.h"
#include "small_file_system.h"

namespace ember {
namespace {

class PlaySpaceTest : public PlayFixture {
 protected:
  void SetUp() override {
    PlayFixture::SetUp();
    disk_.emplace(data(), 2);
    if (!disk_->mounted()) GTEST_SKIP() << disk_->refusal();
  }
  void TearDown() override {
    disk_.reset();
    PlayFixture::TearDown();
  }

  std::optional<test::SmallFileSystem> disk_;
};

TEST_F(PlaySpaceTest, AGameLargerThanTheDiskStopsBeforeTheFirstRequest) {
  test::write_file(game_source() / "data/maps/world.bin", std::string(3'000'000, 'w'));
  // A side file kept from an earlier run counts as already there.
  const std::string kept(200'000, 't');
  test::write_file(data() / "game/data/maps/town.bin.part", kept);
  FakeGameServer server(game_source(), runtime_source());
  server.add_account("alice", "secret1");
  RecordingReporter recorder;

  run(job({server.url()}, recorder));

  const std::uint64_t needed = 3'000'000 + (300'000 - kept.size()) + std::string("hello").size() +
                               std::string("MZ stand-in client").size();
  EXPECT_EQ(failure(recorder),
            "Not enough free space for the game files: " + describe_needed(needed) + " needed, " +
                describe_free(disk_->free_bytes()) + " free in " + (data() / "game").string() +
                ".");
  EXPECT_TRUE(server.requests_under("/client/files").empty());
  EXPECT_TRUE(server.requests_under("/client/runtime").empty());
  EXPECT_FALSE(saw_downloading(recorder));
  // Only verification's record and the Play lock joined the side file that was there.
  std::vector<std::string> on_disk;
  for (const auto& item : fs::recursive_directory_iterator(data()))
    if (!item.is_directory()) on_disk.push_back(fs::relative(item.path(), data()).string());
  std::sort(on_disk.begin(), on_disk.end());
  EXPECT_EQ(on_disk, (std::vector<std::string>{"game/.launcher-state.json",
                                               "game/data/maps/town.bin.part", "play.lock"}));
  EXPECT_EQ(test::read_file(data() / "game/data/maps/town.bin.part"), kept);
}

}  // namespace
}  // namespace ember
