// One end-to-end run of static hosting: the devserver exports the lists and files,
// nginx serves them with its own Range handling and passes /api/ to the devserver,
// and the launcher's own list reader and downloader fetch everything through nginx,
// continuing a half-downloaded file with a range request.

#include <gtest/gtest.h>
#include <httplib.h>

#include <map>
#include <nlohmann/json.hpp>

#include "byte_pattern.h"
#include "digest.h"

#include "files/download/download_files.h"
#include "files/list/fetch_manifest.h"
#include "files/verify/check_files.h"
#include "net/api_client.h"
#include "net/server_paths.h"
#include "nginx_process.h"
#include "progress/shared_state.h"
#include "running_devserver.h"
#include "temp_dir.h"

namespace ember::test {
namespace {

DownloadSeams no_waiting() {
  return {[](std::chrono::seconds) {}, [] { return std::chrono::steady_clock::now(); }};
}

TEST(StaticHosting, NginxServesTheFilesAndPassesTheApiToTheDevserver) {
  TempDir dir;
  const std::map<std::string, std::string> game_files{
      {"vyr_client.exe", "MZ stand-in"},
      {"data/packs/world.pak", patterned(3 * 1024 * 1024 + 17, 7)},
      {"lang/en/strings.txt", "welcome=Welcome\n"}};
  const std::map<std::string, std::string> runtime_files{
      {"wine-9.0-demo.tar.zst", patterned(4096, 3)}, {"d3d9.dll", "MZ d3d9"}, {"dxvk.conf", ""}};
  for (const auto& [name, content] : game_files) {
    std::filesystem::create_directories((dir / "game" / name).parent_path());
    write_file(dir / "game" / name, content);
  }
  std::filesystem::create_directories(dir / "runtime");
  for (const auto& [name, content] : runtime_files) write_file(dir / "runtime" / name, content);

  // Publish: the operator's step, writing the static tree.
  ChildProcess exporter(
      {devserver_program(), "--data", (dir / "data").string(), "--game", (dir / "game").string(),
       "--runtime", (dir / "runtime").string(), "--generate-lists", (dir / "site").string()},
      {}, dir / "export.log");
  ASSERT_EQ(exporter.wait(), 0) << read_file(dir / "export.log");

  RunningDevserver api(dir / "devserver.log", {"--data", (dir / "data").string()});
  ASSERT_TRUE(api.started()) << api.log();
  NginxProcess nginx(dir / "nginx", dir / "site", "127.0.0.1:" + std::to_string(api.port()));
  ASSERT_TRUE(nginx.started()) << read_file(dir / "nginx" / "stderr.log");

  // The account side goes through nginx to the devserver.
  httplib::Client front("127.0.0.1", std::stoi(nginx.url().substr(nginx.url().rfind(':') + 1)));
  auto status = front.Get("/api/status");
  ASSERT_TRUE(status);
  EXPECT_EQ(status->status, 200);
  nlohmann::json form{
      {"username", "hoster"}, {"email", "h@example.org"}, {"password", "password1"}};
  auto created = front.Post("/api/register", form.dump(), "application/json");
  ASSERT_TRUE(created);
  EXPECT_EQ(created->status, 201) << created->body;

  ApiClient client = make_client(nginx.url());
  auto game = fetch_manifest(client, "/client/manifest.json", GAME_FILES_LIST);
  ASSERT_TRUE(game) << game.error();
  ASSERT_EQ(game->files.size(), game_files.size());

  // A download interrupted earlier: the side file holds the first part of the pack.
  const std::string& pack = game_files.at("data/packs/world.pak");
  const std::size_t resumed_from = 1024 * 1024 + 5;
  std::filesystem::create_directories(dir / "install" / "data" / "packs");
  write_file(dir / "install" / "data" / "packs" / "world.pak.part", pack.substr(0, resumed_from));

  Reporter reporter = silent_reporter();
  std::filesystem::create_directories(dir / "rt");
  auto missing = check_files(dir / "install", game->files, reporter);
  ASSERT_TRUE(missing) << missing.error();
  ASSERT_EQ(missing->size(), game_files.size());
  auto downloaded = download_files(client, server_paths::GAME_FILES, dir / "install", *missing,
                                   reporter, no_waiting());
  ASSERT_TRUE(downloaded) << downloaded.error() << "\n" << nginx.error_log();

  for (const auto& [name, content] : game_files) {
    std::string arrived = read_file(dir / "install" / name);
    EXPECT_EQ(arrived.size(), content.size()) << name;
    EXPECT_EQ(sha256_hex(arrived), sha256_hex(content)) << name;
  }
  EXPECT_FALSE(std::filesystem::exists(dir / "install" / "data" / "packs" / "world.pak.part"));
  // nginx saw the range request and answered it with the rest of the file.
  std::string expected_line =
      "/client/files/data/packs/world.pak?v=" + sha256_hex(pack).substr(0, 16) +
      " 206 bytes=" + std::to_string(resumed_from) + "- " +
      std::to_string(pack.size() - resumed_from);
  EXPECT_NE(nginx.access_log().find(expected_line), std::string::npos) << nginx.access_log();

  // The runtime side: the same client, with the runtime's files prefix.
  auto runtime = fetch_manifest(client, "/client/runtime/linux/manifest.json", "The runtime list");
  ASSERT_TRUE(runtime) << runtime.error();
  auto runtime_missing = check_files(dir / "rt", runtime->files, reporter);
  ASSERT_TRUE(runtime_missing) << runtime_missing.error();
  auto runtime_done = download_files(client, "/client/runtime/linux/files", dir / "rt",
                                     *runtime_missing, reporter, no_waiting());
  ASSERT_TRUE(runtime_done) << runtime_done.error();
  for (const auto& [name, content] : runtime_files) {
    EXPECT_EQ(read_file(dir / "rt" / name), content) << name;
  }

  // Nothing is left to fetch afterwards.
  auto again = check_files(dir / "install", game->files, reporter);
  ASSERT_TRUE(again);
  EXPECT_TRUE(again->empty());
}

}  // namespace
}  // namespace ember::test
