// A files list whose entries would meet on disk is refused as damaged before the
// first file is asked for, whichever of the two lists it is.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "net/server_paths.h"
#include "play_fixture.h"

namespace ember {
namespace {

// One table row. `name` becomes the test's name, so it must be a valid test identifier. `runtime`
// picks which of the server's two lists receives `paths`. `failure` is the whole sentence the Play
// must end with, compared exactly.
struct SharedFileList {
  const char* name;
  bool runtime;  // the runtime's list; otherwise the game's
  std::vector<std::string> paths;
  std::string failure;
};

// All entries get the same size 5 and a 64-character hash, so the paths are the only thing that
// differs between entries. Entries keep the order given, and each expected sentence names its pair
// in that order.
std::string list_of(const std::vector<std::string>& paths) {
  nlohmann::json files = nlohmann::json::array();
  for (const auto& path : paths)
    files.push_back({{"path", path}, {"size", 5}, {"sha256", std::string(64, 'a')}});
  return nlohmann::json{{"version", "1"}, {"files", files}}.dump();
}

class SharedFileListTest : public PlayFixture,
                           public testing::WithParamInterface<SharedFileList> {};

// Only the chosen list is replaced; the other keeps the server's own. The refusal must come before
// downloading, so no request may reach that list's files folder and no game may start.
TEST_P(SharedFileListTest, IsRefusedBeforeAnyFileIsAskedFor) {
  FakeGameServer::Options options;
  (GetParam().runtime ? options.runtime_list : options.game_list) = list_of(GetParam().paths);
  FakeGameServer server(game_source(), runtime_source(), options);
  server.add_account("alice", "secret1");
  RecordingReporter recorder;

  run(job({server.url()}, recorder));

  EXPECT_EQ(failure(recorder), GetParam().failure);
  // The files folder checked belongs to the same list as the refusal, so an early request for the
  // other list's files would not be caught here.
  const std::string files =
      GetParam().runtime ? server_paths::RUNTIME_FILES : server_paths::GAME_FILES;
  EXPECT_TRUE(server.requests_under(files).empty());
  EXPECT_TRUE(started_games_.empty());
}

// The game prefix is a plain character pointer, so each row wraps it in std::string before
// appending. The runtime prefix is already a string and is appended directly.
constexpr const char* GAME_DAMAGED = "The game files list is damaged: ";
const std::string RUNTIME_DAMAGED =
    "The Linux runtime list is not available: the server's copy is damaged: ";

INSTANTIATE_TEST_SUITE_P(
    Table, SharedFileListTest,
    testing::Values(
        SharedFileList{
            "SideFileName",
            false,
            {"data/a.bin.part", "data/a.bin"},
            std::string(GAME_DAMAGED) + "data/a.bin.part and data/a.bin would share a file."},
        SharedFileList{"DoubleSlash",
                       false,
                       {"a/b", "vyr_client.exe", "a//b"},
                       std::string(GAME_DAMAGED) + "a/b and a//b would share a file."},
        SharedFileList{"DotComponent",
                       false,
                       {"a/./b", "a/b"},
                       std::string(GAME_DAMAGED) + "a/./b and a/b would share a file."},
        SharedFileList{"TheRecord",
                       false,
                       {"vyr_client.exe", ".launcher-state.json"},
                       std::string(GAME_DAMAGED) +
                           ".launcher-state.json and the launcher's own .launcher-state.json "
                           "would share a file."},
        SharedFileList{"DxvkSideFileInTheGameFolder",
                       false,
                       {"d3d9.dll.tmp"},
                       std::string(GAME_DAMAGED) +
                           "d3d9.dll.tmp and the launcher's own d3d9.dll.tmp would share a file."},
        SharedFileList{"RuntimeSideFileName",
                       true,
                       {"dxvk.conf", "dxvk.conf.part"},
                       RUNTIME_DAMAGED + "dxvk.conf and dxvk.conf.part would share a file."}),
    [](const testing::TestParamInfo<SharedFileList>& param_info) {
      // Returns the row's own name unchanged, so names with anything but letters, digits or
      // underscores would not be valid test names.
      return std::string(param_info.param.name);
    });

}  // namespace
}  // namespace ember
