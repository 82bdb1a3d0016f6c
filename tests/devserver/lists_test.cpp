// The two file lists the server makes from its folders: entries that match the
// files, digests remembered across restarts by size and modification time, and the
// static tree written for a plain web server.

#include <gtest/gtest.h>
#include <httplib.h>
#include <sys/stat.h>

#include <map>
#include <nlohmann/json.hpp>

#include "byte_pattern.h"
#include "digest.h"
#include "files/patch/patch_index.h"

#include "running_devserver.h"
#include "temp_dir.h"

namespace ember::test {
namespace {

using nlohmann::json;

// Returns nullptr for a failed request or a status other than 200, and a discarded value for a
// body that is not JSON, so expect_list_matches fails at is_object instead of throwing.
json get_json(const std::string& url, const std::string& path) {
  httplib::Client client(url);
  auto result = client.Get(path);
  if (!result || result->status != 200) return nullptr;
  return json::parse(result->body, nullptr, false);
}

class DevserverLists : public ::testing::Test {
 protected:
  // The files cover a nested path, a 300000-byte file, an empty file and a short text. Each map
  // pairs a path relative to its folder with the exact bytes written, and later serves as the
  // expected list.
  void SetUp() override {
    game_files = {{"vyr_client.exe", "MZ stand-in client"},
                  {"data/maps/town.bin", std::string(300000, 't')},
                  {"data/empty.dat", ""},
                  {"lang/en.txt", "hello"}};
    runtime_files = {{"wine-9.0-demo.tar.zst", "not really an archive"},
                     {"d3d9.dll", "MZ dxvk"},
                     {"dxvk.conf", "# nothing\n"}};
    for (const auto& [name, content] : game_files) {
      std::filesystem::create_directories((dir / "game" / name).parent_path());
      write_file(dir / "game" / name, content);
    }
    std::filesystem::create_directories(dir / "runtime");
    for (const auto& [name, content] : runtime_files) write_file(dir / "runtime" / name, content);
  }

  // The data, game and runtime options point into the temp folder, with extra appended after them.
  std::vector<std::string> args(std::vector<std::string> extra = {}) {
    std::vector<std::string> all{"--data",    (dir / "data").string(),
                                 "--game",    (dir / "game").string(),
                                 "--runtime", (dir / "runtime").string()};
    all.insert(all.end(), extra.begin(), extra.end());
    return all;
  }

  // Each list entry names one of `files` with its size and digest, and all are listed.
  static void expect_list_matches(const json& list,
                                  const std::map<std::string, std::string>& files) {
    ASSERT_TRUE(list.is_object());
    ASSERT_TRUE(list["version"].is_string());
    // The counts must be equal and every entry must be found in files, so the list names exactly
    // these paths with no extras and none missing.
    ASSERT_EQ(list["files"].size(), files.size()) << list.dump(2);
    for (const auto& entry : list["files"]) {
      auto found = files.find(entry["path"].get<std::string>());
      ASSERT_NE(found, files.end()) << entry.dump();
      EXPECT_EQ(entry["size"].get<std::uint64_t>(), found->second.size()) << found->first;
      // The digest is compared with sha256_hex of the expected bytes, so it must cover the file's
      // content exactly.
      EXPECT_EQ(entry["sha256"], sha256_hex(found->second)) << found->first;
    }
  }

  TempDir dir;
  std::map<std::string, std::string> game_files;
  std::map<std::string, std::string> runtime_files;
};

TEST_F(DevserverLists, ListsMatchTheFilesAndEveryListedFileIsServed) {
  RunningDevserver server(dir / "server.log", args({"--launcher-min", "1.2.0", "--launcher-url",
                                                    "https://example.org/launcher"}));
  ASSERT_TRUE(server.started()) << server.log();

  json game = get_json(server.url(), "/client/manifest.json");
  expect_list_matches(game, game_files);
  // The launcher options given on the command line come back as launcher_min and launcher_url in
  // the game list.
  EXPECT_EQ(game["launcher_min"], "1.2.0");
  EXPECT_EQ(game["launcher_url"], "https://example.org/launcher");
  json runtime = get_json(server.url(), "/client/runtime/linux/manifest.json");
  expect_list_matches(runtime, runtime_files);

  httplib::Client client(server.url());
  // Walks both lists with their URL prefix and expected contents, fetching each listed file with
  // the first 16 hex digits of its digest as the v value.
  for (const auto& [list, prefix, files] :
       {std::tuple{&game, "/client/files/", &game_files},
        std::tuple{&runtime, "/client/runtime/linux/files/", &runtime_files}}) {
    for (const auto& entry : (*list)["files"]) {
      std::string name = entry["path"];
      auto result =
          client.Get(prefix + name + "?v=" + entry["sha256"].get<std::string>().substr(0, 16));
      ASSERT_TRUE(result) << name;
      EXPECT_EQ(result->status, 200) << name;
      EXPECT_EQ(result->body, files->at(name)) << name;
    }
  }

  // A file dropped into the folder is published without a restart, and the version
  // text follows the content.
  write_file(dir / "game" / "lang" / "de.txt", "hallo");
  // The file is written while the server runs, and the list is fetched again. It must now include
  // the new file, and its version text must differ from before.
  game_files["lang/de.txt"] = "hallo";
  json updated = get_json(server.url(), "/client/manifest.json");
  expect_list_matches(updated, game_files);
  EXPECT_NE(updated["version"], game["version"]);
}

TEST_F(DevserverLists, DigestsAreRememberedAcrossRestartsBySizeAndTime) {
  const auto town = dir / "game" / "data" / "maps" / "town.bin";
  {
    RunningDevserver server(dir / "first.log", args());
    ASSERT_TRUE(server.started()) << server.log();
    expect_list_matches(get_json(server.url(), "/client/manifest.json"), game_files);
    EXPECT_EQ(server.stop(), 0);
  }
  // Same size, same modification time, other bytes: a restarted server that trusts
  // its cache still lists the old digest, which shows it did not read the file again.
  struct stat before {};
  // Saves the access and modification times before the rewrite, so they can be put back
  // afterwards.
  ASSERT_EQ(::stat(town.c_str(), &before), 0);
  // Same length of 300000 bytes, different content.
  write_file(town, std::string(300000, 'u'));
  const struct timespec times[2] = {before.st_atim, before.st_mtim};
  // Restores the saved st_atim and st_mtim, so size and modification time look unchanged.
  ASSERT_EQ(::utimensat(AT_FDCWD, town.c_str(), times, 0), 0);
  {
    RunningDevserver server(dir / "second.log", args());
    ASSERT_TRUE(server.started()) << server.log();
    // game_files still holds the old 't' content, so this passes only if the second server listed
    // the digest it had remembered.
    expect_list_matches(get_json(server.url(), "/client/manifest.json"), game_files);
    EXPECT_EQ(server.stop(), 0);
  }
  // A changed size is noticed and the file is hashed again.
  write_file(town, std::string(300001, 'v'));
  game_files["data/maps/town.bin"] = std::string(300001, 'v');
  RunningDevserver server(dir / "third.log", args());
  ASSERT_TRUE(server.started()) << server.log();
  expect_list_matches(get_json(server.url(), "/client/manifest.json"), game_files);
}

TEST_F(DevserverLists, NamesTheLauncherCannotRequestAndLinksAreLeftOut) {
  // game_files is not extended, so the list must match without the spaced name and the link, and
  // the log must warn about each.
  write_file(dir / "game" / "has space.txt", "x");
  std::filesystem::create_symlink(dir / "runtime" / "d3d9.dll", dir / "game" / "linked.dll");
  RunningDevserver server(dir / "server.log", args());
  ASSERT_TRUE(server.started()) << server.log();
  expect_list_matches(get_json(server.url(), "/client/manifest.json"), game_files);
  EXPECT_EQ(server.stop(), 0);
  EXPECT_NE(server.log().find("warning: skipping has space.txt"), std::string::npos)
      << server.log();
  EXPECT_NE(server.log().find("warning: skipping linked.dll"), std::string::npos) << server.log();
}

TEST_F(DevserverLists, GeneratedStaticTreeHoldsBothListsAndEveryFile) {
  // --generate-lists writes the static tree into out and the process exits; --game-version 42 sets
  // the version text of the game list.
  ChildProcess tool({devserver_program(), "--data", (dir / "data").string(), "--game",
                     (dir / "game").string(), "--runtime", (dir / "runtime").string(),
                     "--game-version", "42", "--generate-lists", (dir / "out").string()},
                    {}, dir / "tool.log");
  ASSERT_EQ(tool.wait(), 0) << read_file(dir / "tool.log");

  json game = json::parse(read_file(dir / "out" / "client" / "manifest.json"), nullptr, false);
  expect_list_matches(game, game_files);
  EXPECT_EQ(game["version"], "42");
  json runtime = json::parse(
      read_file(dir / "out" / "client" / "runtime" / "linux" / "manifest.json"), nullptr, false);
  expect_list_matches(runtime, runtime_files);
  for (const auto& [name, content] : game_files) {
    EXPECT_EQ(read_file(dir / "out" / "client" / "files" / name), content) << name;
  }
  for (const auto& [name, content] : runtime_files) {
    EXPECT_EQ(read_file(dir / "out" / "client" / "runtime" / "linux" / "files" / name), content)
        << name;
  }
}

// Whatever was left under the names of the tool's side files (the exported files, the
// lists, the digest cache): the export neither blocks on it nor writes through it.
TEST_F(DevserverLists, ExportNeitherBlocksOnNorWritesThroughWhatIsUnderSideNames) {
  namespace fs = std::filesystem;
  const fs::path files = dir / "out" / "client" / "files";
  const fs::path runtime = dir / "out" / "client" / "runtime" / "linux";
  const fs::path notes = dir / "notes.txt";
  write_file(notes, "the owner's notes");
  fs::create_directories(files / "lang");
  fs::create_directories(runtime / "files");
  fs::create_directories(dir / "data");
  // Each side name is taken in advance. There is a FIFO, whose open for writing blocks until a
  // reader appears, and a hard link to notes. Symlinks to notes sit at both manifest.json.tmp
  // names, and a directory sits at d3d9.dll.tmp. The export must still finish and leave notes
  // untouched.
  ASSERT_EQ(::mkfifo((files / "vyr_client.exe.tmp").c_str(), 0600), 0);
  fs::create_hard_link(notes, files / "lang" / "en.txt.tmp");
  fs::create_symlink(notes, dir / "out" / "client" / "manifest.json.tmp");
  fs::create_directory(runtime / "files" / "d3d9.dll.tmp");
  ASSERT_EQ(::mkfifo((dir / "data" / "game-digests.json.tmp").c_str(), 0600), 0);
  fs::create_symlink(notes, runtime / "manifest.json.tmp");

  ChildProcess tool(
      {devserver_program(), "--data", (dir / "data").string(), "--game", (dir / "game").string(),
       "--runtime", (dir / "runtime").string(), "--generate-lists", (dir / "out").string()},
      {}, dir / "tool.log");
  ASSERT_EQ(tool.wait(), 0) << read_file(dir / "tool.log");

  EXPECT_EQ(read_file(notes), "the owner's notes");
  // A link count of 1 shows that no other name still shares the notes file's inode.
  EXPECT_EQ(fs::hard_link_count(notes), 1u);
  for (const auto& [name, content] : game_files) EXPECT_EQ(read_file(files / name), content);
  for (const auto& [name, content] : runtime_files)
    EXPECT_EQ(read_file(runtime / "files" / name), content);
  expect_list_matches(json::parse(read_file(dir / "out" / "client" / "manifest.json")), game_files);
  expect_list_matches(json::parse(read_file(runtime / "manifest.json")), runtime_files);
  // is_structured accepts any object or array, so this checks only that the digest cache was
  // written as JSON despite the FIFO at its .tmp name.
  EXPECT_TRUE(
      json::parse(read_file(dir / "data" / "game-digests.json"), nullptr, false).is_structured());
}

// A file of the index threshold or more gets a patch index: listed with its size and
// digest, served beside the files (ranges too), and exported into the static tree.
TEST_F(DevserverLists, LargeFilesGetAPatchIndexListedServedAndExported) {
  // The file is PATCH_INDEX_FROM + 5000 bytes, at or over the threshold; every other game file is
  // expected to stay below it and get no index_size.
  const std::string pack = patterned(PATCH_INDEX_FROM + 5000, 3);
  write_file(dir / "game" / "data" / "pack.bin", pack);
  const std::string digest = sha256_hex(pack);
  // The index is addressed by the file's full SHA-256 hex digest under .patch-index.
  const std::string address = "/client/files/.patch-index/" + digest;
  std::string served;
  {
    RunningDevserver server(dir / "server.log", args());
    ASSERT_TRUE(server.started()) << server.log();
    const json list = get_json(server.url(), "/client/manifest.json");
    ASSERT_TRUE(list.is_object());
    json listed;
    for (const json& entry : list["files"]) {
      if (entry["path"] == "data/pack.bin")
        listed = entry;
      else
        EXPECT_FALSE(entry.contains("index_size")) << entry.dump();
    }
    ASSERT_TRUE(listed.contains("index_size")) << listed.dump();
    httplib::Client client(server.url());
    auto whole = client.Get(address);
    ASSERT_TRUE(whole);
    ASSERT_EQ(whole->status, 200);
    served = whole->body;
    // The served index must match the size and digest given in the list entry.
    EXPECT_EQ(served.size(), listed["index_size"].get<std::uint64_t>());
    EXPECT_EQ(sha256_hex(served), listed["index_sha256"].get<std::string>());
    auto index = read_patch_index(served, pack.size());
    ASSERT_TRUE(index) << index.error();
    // read_patch_index checks the index against the file size; it expects one block for each whole
    // PATCH_BLOCK of the file, by integer division.
    EXPECT_EQ(index->blocks.size(), pack.size() / PATCH_BLOCK);
    // Ranges work on an index as on files: bytes 8 through 11 give four bytes.
    auto part = client.Get(address, {{"Range", "bytes=8-11"}});
    ASSERT_TRUE(part);
    EXPECT_EQ(part->status, 206);
    EXPECT_EQ(part->body, served.substr(8, 4));
    // Sixty-four 'a' characters are shaped like a digest that matches no file, so the answer is
    // 404.
    auto unknown = client.Get("/client/files/.patch-index/" + std::string(64, 'a'));
    ASSERT_TRUE(unknown);
    EXPECT_EQ(unknown->status, 404);
  }

  ChildProcess tool({devserver_program(), "--data", (dir / "data").string(), "--game",
                     (dir / "game").string(), "--generate-lists", (dir / "out").string()},
                    {}, dir / "tool.log");
  ASSERT_EQ(tool.wait(), 0) << read_file(dir / "tool.log");
  // The index written into the static tree is byte for byte the one the server served.
  EXPECT_TRUE(read_file(dir / "out" / "client" / "files" / ".patch-index" / digest) == served);
}

}  // namespace
}  // namespace ember::test
