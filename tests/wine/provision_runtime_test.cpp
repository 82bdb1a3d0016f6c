#include "wine/provision_runtime.h"
#include "byte_pattern.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <limits>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>

#include "digest.h"
#include "files/download/free_space.h"
#include "loopback_server.h"
#include "runtime_builder.h"
#include "small_file_system.h"
#include "wine/installed_archives.h"
#include "wine/runtime_space.h"
#include "wine_fixture.h"

namespace ember::test {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;

const char* const CHECKING = "Checking the Windows runtime...";
const char* const UNPACKING = "Unpacking the Windows runtime...";
const char* const WINE_ARCHIVE = "wine-9.0-x86_64.tar.zst";

// The runtime half of a game server, on loopback: a list made from what the test
// put in, and the files themselves, with every file request counted.
class RuntimeServer {
 public:
  RuntimeServer() {
    server_.http().Get("/client/runtime/linux/manifest.json", [this](const httplib::Request&,
                                                                     httplib::Response& res) {
      std::lock_guard lock(mutex_);
      if (list_status_ != 200) {
        res.status = list_status_;
        return;
      }
      nlohmann::json files = nlohmann::json::array();
      for (const auto& file : files_)
        files.push_back(
            {{"path", file.path}, {"size", file.bytes.size()}, {"sha256", file.listed_digest}});
      res.set_content(nlohmann::json{{"version", "1"}, {"files", files}}.dump(),
                      "application/json");
    });
    server_.http().Get(R"(/client/runtime/linux/files/(.+))",
                       [this](const httplib::Request& req, httplib::Response& res) {
                         std::lock_guard lock(mutex_);
                         const std::string path = req.matches[1];
                         ++requests_[path];
                         for (const auto& file : files_) {
                           if (file.path != path) continue;
                           std::size_t from = 0;
                           if (req.has_header("Range")) {
                             from = std::stoull(req.get_header_value("Range").substr(6));
                             res.status = 206;
                           }
                           res.set_content(file.bytes.substr(std::min(from, file.bytes.size())),
                                           "application/octet-stream");
                           return;
                         }
                         res.status = 404;
                       });
    server_.start();
  }

  std::string url() const { return server_.url(); }

  // Adds or replaces a file, listed with its real digest.
  void put(const std::string& path, std::string bytes) {
    std::lock_guard lock(mutex_);
    std::string digest = sha256_hex(bytes);
    for (auto& file : files_) {
      if (file.path == path) {
        file = {path, std::move(bytes), digest};
        return;
      }
    }
    files_.push_back({path, std::move(bytes), digest});
  }
  void remove(const std::string& path) {
    std::lock_guard lock(mutex_);
    std::erase_if(files_, [&](const File& file) { return file.path == path; });
  }
  void list_digest_as(const std::string& path,
                      const std::function<std::string(std::string)>& change) {
    std::lock_guard lock(mutex_);
    for (auto& file : files_)
      if (file.path == path) file.listed_digest = change(file.listed_digest);
  }
  std::uint64_t size_of(const std::string& path) {
    std::lock_guard lock(mutex_);
    for (auto& file : files_)
      if (file.path == path) return file.bytes.size();
    return 0;
  }
  std::string listed_digest(const std::string& path) {
    std::lock_guard lock(mutex_);
    for (auto& file : files_)
      if (file.path == path) return file.listed_digest;
    return {};
  }
  void answer_list_with(int status) {
    std::lock_guard lock(mutex_);
    list_status_ = status;
  }
  int requests_for(const std::string& path) {
    std::lock_guard lock(mutex_);
    return requests_[path];
  }

 private:
  struct File {
    std::string path;
    std::string bytes;
    std::string listed_digest;
  };
  std::mutex mutex_;
  std::vector<File> files_;
  std::map<std::string, int> requests_;
  int list_status_ = 200;
  LoopbackServer server_;
};

std::string archive_bytes(const std::vector<TarMember>& members) {
  TempDir scratch;
  write_tar_zst(scratch / "a.tar.zst", members);
  return read_file(scratch / "a.tar.zst");
}

class ProvisionTest : public WineFixture {
 protected:
  ProvisionTest() {
    server.put("d3d9.dll", standin_file("d3d9.dll"));
    server.put("dxvk.conf", standin_file("dxvk.conf"));
    server.put(WINE_ARCHIVE, archive_bytes(standin_wine_members()));
  }

  Outcome provision() {
    reports.clear();
    return provision_runtime(client, game, recorder(), setup);
  }

  RuntimeServer server;
  ApiClient client = make_client(server.url());
};

TEST_F(ProvisionTest, FirstRunInstallsTheRuntimeAndTheNextOneOnlyChecks) {
  auto first = provision();
  ASSERT_TRUE(first) << first.error();
  EXPECT_THAT(reports, ElementsAre(CHECKING, UNPACKING));
  EXPECT_TRUE(fs::exists(setup.runtime / "wine" / "bin" / "wine"));
  EXPECT_TRUE(fs::exists(setup.runtime / "wine" / "bin" / "wineserver"));
  EXPECT_EQ(load_installed_archives(setup.runtime / "installed.json"),
            (InstalledArchives{{"wine", {WINE_ARCHIVE, server.listed_digest(WINE_ARCHIVE)}}}));
  // Archives leave the download folder once unpacked; plain files stay.
  EXPECT_FALSE(fs::exists(setup.download_dir() / WINE_ARCHIVE));
  EXPECT_EQ(read_file(setup.download_dir() / "dxvk.conf"), standin_file("dxvk.conf"));
  EXPECT_EQ(read_file(game / "d3d9.dll"), standin_file("d3d9.dll"));

  auto second = provision();
  ASSERT_TRUE(second) << second.error();
  EXPECT_THAT(reports, ElementsAre(CHECKING));
  EXPECT_EQ(server.requests_for(WINE_ARCHIVE), 1);
  EXPECT_EQ(server.requests_for("d3d9.dll"), 1);
}

TEST_F(ProvisionTest, WhatBringsTheArchiveBack) {
  struct Case {
    const char* name;
    std::function<void()> change;
    bool unpacks_again;
    bool newer_content = false;
  };
  std::vector<TarMember> newer = standin_wine_members();
  newer.push_back({TarMember::Kind::File, "lib/newer", "x"});
  auto upper = [](std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), ::toupper);
    return text;
  };
  const Case cases[] = {
      {"nothing", [] {}, false},
      {"digest listed in capitals", [&] { server.list_digest_as(WINE_ARCHIVE, upper); }, false},
      {"new archive", [&] { server.put(WINE_ARCHIVE, archive_bytes(newer)); }, true, true},
      {"bin/wine removed by hand", [&] { fs::remove(setup.runtime / "wine" / "bin" / "wine"); },
       true},
      {"record emptied", [&] { write_file(setup.runtime / "installed.json", ""); }, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(data);
    server.put(WINE_ARCHIVE, archive_bytes(standin_wine_members()));
    ASSERT_TRUE(provision());
    const int downloads = server.requests_for(WINE_ARCHIVE);
    const InstalledArchives before = load_installed_archives(setup.runtime / "installed.json");

    c.change();
    auto outcome = provision();
    ASSERT_TRUE(outcome) << outcome.error();
    EXPECT_EQ(std::count(reports.begin(), reports.end(), UNPACKING), c.unpacks_again ? 1 : 0);
    EXPECT_EQ(server.requests_for(WINE_ARCHIVE), downloads + (c.unpacks_again ? 1 : 0));
    EXPECT_TRUE(fs::exists(setup.runtime / "wine" / "bin" / "wine"));
    EXPECT_EQ(fs::exists(setup.runtime / "wine" / "lib" / "newer"), c.newer_content);
    // Rewritten (well-formed) after an unpack; left as it was otherwise.
    const InstalledArchives expected =
        c.unpacks_again
            ? InstalledArchives{{"wine", {WINE_ARCHIVE, server.listed_digest(WINE_ARCHIVE)}}}
            : before;
    EXPECT_EQ(load_installed_archives(setup.runtime / "installed.json"), expected);
  }
}

// The folder an archive fills holds the archive the list names now: a list that moves
// Wine back a version unpacks the older one again over the newer, although the record
// once held the older one.
TEST_F(ProvisionTest, AnotherArchiveOverTheSameFolderIsNotTakenForTheListedOne) {
  const std::string older = "wine-8.0-x86_64.tar.zst";
  std::vector<TarMember> older_members = standin_wine_members();
  older_members.push_back({TarMember::Kind::File, "lib/eight", "8"});
  server.remove(WINE_ARCHIVE);
  server.put(older, archive_bytes(older_members));
  ASSERT_TRUE(provision());
  ASSERT_TRUE(fs::exists(setup.runtime / "wine/lib/eight"));

  server.remove(older);
  server.put(WINE_ARCHIVE, archive_bytes(standin_wine_members()));
  ASSERT_TRUE(provision());
  EXPECT_FALSE(fs::exists(setup.runtime / "wine/lib/eight"));

  server.remove(WINE_ARCHIVE);
  server.put(older, archive_bytes(older_members));
  auto back = provision();
  ASSERT_TRUE(back) << back.error();
  EXPECT_THAT(reports, ElementsAre(CHECKING, UNPACKING));
  EXPECT_TRUE(fs::exists(setup.runtime / "wine/lib/eight"));
  EXPECT_EQ(load_installed_archives(setup.runtime / "installed.json"),
            (InstalledArchives{{"wine", {older, server.listed_digest(older)}}}));
}

// A list that drops DXVK takes its files out of the download folder, so none is placed
// or read from there again; what the game folder still holds is the pipeline's to move.
TEST_F(ProvisionTest, ALineDroppedFromTheListTakesItsDxvkFileAway) {
  ASSERT_TRUE(provision());
  ASSERT_TRUE(fs::exists(setup.download_dir() / "dxvk.conf"));
  server.remove("d3d9.dll");
  server.remove("dxvk.conf");
  auto outcome = provision();
  ASSERT_TRUE(outcome) << outcome.error();
  EXPECT_FALSE(fs::exists(setup.download_dir() / "d3d9.dll"));
  EXPECT_FALSE(fs::exists(setup.download_dir() / "dxvk.conf"));
}

TEST_F(ProvisionTest, BrokenWineIsReportedWithItsOwnWords) {
  struct Case {
    WineVariant variant;
    const char* error;
  };
  const Case cases[] = {
      {WineVariant::CapitalisedVersion, "Wine does not start on this system ()."},
      {WineVariant::VersionFails,
       "Wine does not start on this system (wine: could not load ntdll.so: cannot open shared "
       "object file)."},
  };
  for (const auto& c : cases) {
    fs::remove_all(data);
    server.put(WINE_ARCHIVE, archive_bytes(standin_wine_members(c.variant)));
    auto outcome = provision();
    ASSERT_FALSE(outcome);
    EXPECT_EQ(outcome.error(), c.error);
    // What was installed stays installed.
    EXPECT_TRUE(fs::exists(setup.runtime / "installed.json"));
  }
}

TEST_F(ProvisionTest, AnInstalledWineThatNoLongerStartsIsFetchedAgain) {
  // What a power loss before the files reached the disk, a failing disk or a hand can
  // leave behind a record that still says "installed".
  const fs::path wine = setup.runtime / "wine" / "bin" / "wine";
  struct Case {
    const char* name;
    std::function<void()> damage;
  };
  const Case cases[] = {
      {"bin/wine emptied", [&] { write_file(wine, ""); }},
      {"bin/wine answers nothing", [&] { write_file(wine, "#!/bin/sh\nexit 1\n"); }},
      {"bin/wine no longer a program", [&] { fs::permissions(wine, fs::perms(0644)); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(data);
    ASSERT_TRUE(provision());
    const int downloads = server.requests_for(WINE_ARCHIVE);

    c.damage();
    auto outcome = provision();
    ASSERT_TRUE(outcome) << outcome.error();
    EXPECT_EQ(server.requests_for(WINE_ARCHIVE), downloads + 1);
    EXPECT_THAT(reports, ElementsAre(CHECKING, UNPACKING));
    EXPECT_EQ(read_file(wine), standin_file("bin/wine"));
    EXPECT_EQ(load_installed_archives(setup.runtime / "installed.json"),
              (InstalledArchives{{"wine", {WINE_ARCHIVE, server.listed_digest(WINE_ARCHIVE)}}}));
    EXPECT_FALSE(fs::exists(setup.download_dir() / WINE_ARCHIVE));
    EXPECT_EQ(read_file(game / "d3d9.dll"), standin_file("d3d9.dll"));
  }
}

TEST_F(ProvisionTest, AWineThatStillFailsAfterOneMoreDownloadIsReported) {
  // The server's Wine itself does not start here (as with a data folder mounted noexec):
  // the record lists it, so it is fetched once more, and then its own words are shown.
  // No second retry, neither in this Play nor in the next ones: the repair is tried
  // once per archive digest until a start succeeds again.
  server.put(WINE_ARCHIVE, archive_bytes(standin_wine_members(WineVariant::VersionFails)));
  install_standin_wine(setup.runtime, WineVariant::VersionFails);
  ASSERT_TRUE(
      save_installed_archives(setup.runtime / "installed.json",
                              {{"wine", {WINE_ARCHIVE, server.listed_digest(WINE_ARCHIVE)}}}));
  const std::string sentence =
      "Wine does not start on this system (wine: could not load ntdll.so: cannot open shared "
      "object file).";

  for (int play = 1; play <= 3; ++play) {
    SCOPED_TRACE(play);
    auto outcome = provision();
    ASSERT_FALSE(outcome);
    EXPECT_EQ(outcome.error(), sentence);
    EXPECT_EQ(server.requests_for(WINE_ARCHIVE), 1);
    EXPECT_EQ(std::count(reports.begin(), reports.end(), UNPACKING), play == 1 ? 1 : 0);
    EXPECT_FALSE(fs::exists(game / "d3d9.dll"));
  }

  // Wine starts again (the folder was mounted with exec again, say): the next failure
  // of the same archive may repair once more.
  install_standin_wine(setup.runtime);
  ASSERT_TRUE(provision());
  install_standin_wine(setup.runtime, WineVariant::VersionFails);
  auto outcome = provision();
  ASSERT_FALSE(outcome);
  EXPECT_EQ(outcome.error(), sentence);
  EXPECT_EQ(server.requests_for(WINE_ARCHIVE), 2);
  EXPECT_EQ(std::count(reports.begin(), reports.end(), UNPACKING), 1);
}

TEST_F(ProvisionTest, ARepairThatCannotStartShowsWhy) {
  ASSERT_TRUE(provision());
  const int downloads = server.requests_for(WINE_ARCHIVE);
  write_file(setup.runtime / "wine" / "bin" / "wine", "");
  // The record cannot be rewritten: a folder with content stays under its side name.
  fs::create_directories(setup.runtime / "installed.json.tmp" / "inside");

  auto outcome = provision();
  ASSERT_FALSE(outcome);
  EXPECT_EQ(outcome.error(), "cannot write " + (setup.runtime / "installed.json").string() +
                                 ": Directory not empty");
  EXPECT_EQ(server.requests_for(WINE_ARCHIVE), downloads);
}

TEST_F(ProvisionTest, ListWithOnlyPlainFilesUnpacksNothing) {
  install_standin_wine(setup.runtime);
  server.remove(WINE_ARCHIVE);
  server.put("wine-x.tar.ZST", archive_bytes(standin_wine_members()));  // not an archive by name

  auto outcome = provision();
  ASSERT_TRUE(outcome) << outcome.error();
  EXPECT_THAT(reports, ElementsAre(CHECKING));
  EXPECT_TRUE(fs::exists(setup.download_dir() / "wine-x.tar.ZST"));
  EXPECT_FALSE(fs::exists(setup.runtime / "installed.json"));
  EXPECT_FALSE(fs::exists(setup.runtime / "wine-x"));
}

TEST_F(ProvisionTest, ArchiveWithoutAUsableNameIsRefusedBeforeAnythingIsRemoved) {
  // Each of these names would make the folder that is removed before the move into
  // place the runtime folder, the data folder above it, or what the runtime keeps
  // for itself.
  for (const char* path : {"-x.tar.zst", "..tar.zst", "...tar.zst", "sub/..-x.tar.zst",
                           "dl-1.tar.zst", "installed.json-1.tar.zst"}) {
    SCOPED_TRACE(path);
    fs::remove_all(data);
    server.remove(path);
    ASSERT_TRUE(provision());
    write_file(data / "keep.txt", "the player's own");
    const std::string record = read_file(setup.runtime / "installed.json");
    server.put(path, archive_bytes(standin_wine_members()));

    auto outcome = provision();
    server.remove(path);
    ASSERT_FALSE(outcome);
    EXPECT_EQ(outcome.error(), std::string("The Linux runtime list holds an archive without a "
                                           "usable name (") +
                                   path + ").");
    EXPECT_TRUE(fs::exists(setup.runtime / "wine" / "bin" / "wine"));
    EXPECT_EQ(read_file(setup.runtime / "installed.json"), record);
    EXPECT_EQ(read_file(setup.download_dir() / "dxvk.conf"), standin_file("dxvk.conf"));
    EXPECT_EQ(read_file(data / "keep.txt"), "the player's own");
  }
}

TEST_F(ProvisionTest, SentencesOfTheEarlySteps) {
  server.answer_list_with(404);
  auto unavailable = provision();
  ASSERT_FALSE(unavailable);
  EXPECT_EQ(unavailable.error(),
            "The Linux runtime list is not available: the server's copy is not available "
            "(server answered 404).");
  EXPECT_EQ(unavailable.code(), ErrorCode::ServerAnswered);
  EXPECT_EQ(unavailable.failure().status, 404);

  fs::remove_all(data);
  write_file(setup.runtime, "a file where the runtime folder should be");
  auto blocked = provision();
  ASSERT_FALSE(blocked);
  EXPECT_EQ(blocked.error(),
            "cannot create " + setup.download_dir().string() + ": Not a directory");
  EXPECT_EQ(blocked.code(), ErrorCode::FileSystem);
  EXPECT_EQ(blocked.failure().system, std::errc::not_a_directory);
}

// The data folder on a file system of its own, 16 MiB large.
class FullDiskTest : public ProvisionTest {
 protected:
  void SetUp() override {
    small_.emplace(data, 16);
    if (!small_->mounted()) GTEST_SKIP() << small_->refusal();
  }
  void TearDown() override { small_.reset(); }

  std::uint64_t free_bytes() { return small_->free_bytes(); }

  std::optional<SmallFileSystem> small_;
};

TEST_F(FullDiskTest, AnUnpackThatRunsOutOfSpaceKeepsTheOldRuntimeAndFinishesOnceThereIsRoom) {
  ASSERT_TRUE(provision());
  const std::string record = read_file(setup.runtime / "installed.json");
  const fs::path wine = setup.runtime / "wine" / "bin" / "wine";

  // Repeats of one random block: the archive stays small, and its frame, written as a
  // stream, does not state what it unpacks to, so the checks before the download and
  // the unpack pass and only the unpack's own writes find the disk full.
  const std::string block = test::patterned(64u << 10, 7);
  std::string big;
  for (int i = 0; i < 64; ++i) big += block;
  std::vector<TarMember> newer = standin_wine_members();
  newer.push_back({TarMember::Kind::File, "lib/wine/big.dll", big});
  server.put(WINE_ARCHIVE, archive_bytes(newer));
  const std::uint64_t archive_size = server.size_of(WINE_ARCHIVE);
  ASSERT_LT(archive_size, big.size() / 8);
  const int downloads = server.requests_for(WINE_ARCHIVE);
  // Room for the archive, the least its unpack is counted as, and half of what it
  // really unpacks to.
  const std::uint64_t keep_free = 2 * archive_size + big.size() / 2;
  ASSERT_GT(free_bytes(), keep_free);
  write_file(data / "ballast", std::string(free_bytes() - keep_free, 'b'));

  auto full = provision();
  ASSERT_FALSE(full);
  EXPECT_THAT(full.error(), ::testing::StartsWith("cannot unpack the runtime (disk full?): "));
  EXPECT_THAT(full.error(), ::testing::HasSubstr("No space left on device"));
  EXPECT_EQ(full.code(), ErrorCode::NoSpace);
  EXPECT_EQ(read_file(setup.runtime / "installed.json"), record);
  EXPECT_EQ(read_file(wine), standin_file("bin/wine"));
  EXPECT_FALSE(fs::exists(setup.runtime / "wine" / "lib" / "wine" / "big.dll"));
  EXPECT_TRUE(check_wine_starts(setup));
  EXPECT_EQ(read_file(game / "d3d9.dll"), standin_file("d3d9.dll"));

  fs::remove(data / "ballast");
  auto with_room = provision();
  ASSERT_TRUE(with_room) << with_room.error();
  EXPECT_EQ(server.requests_for(WINE_ARCHIVE), downloads + 1);  // the archive was kept
  // Every byte, not just the length: a write lost to the full disk would leave a hole.
  EXPECT_EQ(read_file(setup.runtime / "wine" / "lib" / "wine" / "big.dll"), big);
  EXPECT_FALSE(fs::exists(setup.runtime / "wine.unpacking"));
  EXPECT_EQ(load_installed_archives(setup.runtime / "installed.json"),
            (InstalledArchives{{"wine", {WINE_ARCHIVE, server.listed_digest(WINE_ARCHIVE)}}}));
}

// Every file and folder under `root` with its content, to show that nothing changed.
std::map<std::string, std::string> tree_of(const fs::path& root) {
  std::map<std::string, std::string> tree;
  for (const auto& item : fs::recursive_directory_iterator(root)) {
    const std::string name = fs::relative(item.path(), root).string();
    if (item.is_symlink())
      tree[name] = "-> " + fs::read_symlink(item.path()).string();
    else if (item.is_directory())
      tree[name] = "(folder)";
    else
      tree[name] = read_file(item.path());
  }
  return tree;
}

std::string no_room(std::uint64_t needed, std::uint64_t free, const fs::path& folder) {
  return "Not enough free space for the Windows runtime: " + describe_needed(needed) + " needed, " +
         describe_free(free) + " free in " + folder.string() + ".";
}

TEST_F(FullDiskTest, ADownloadWithoutRoomForItAndItsUnpackStopsBeforeTheFirstRequest) {
  ASSERT_TRUE(provision());
  std::vector<TarMember> newer = standin_wine_members();
  newer.push_back({TarMember::Kind::File, "lib/wine/big.dll", test::patterned(4u << 20, 7)});
  const std::string archive = archive_bytes(newer);
  server.put(WINE_ARCHIVE, archive);
  // An earlier run kept half of it: only the other half is still to come.
  const std::size_t kept = archive.size() / 2;
  write_file(setup.download_dir() / (std::string(WINE_ARCHIVE) + ".part"), archive.substr(0, kept));
  const int downloads = server.requests_for(WINE_ARCHIVE);
  // Room for the download but not for the unpack after it.
  write_file(data / "ballast", std::string(free_bytes() - archive.size(), 'b'));
  const auto before = tree_of(setup.runtime);
  const std::string d3d9 = read_file(game / "d3d9.dll");

  auto full = provision();
  ASSERT_FALSE(full);
  // The unpack is counted as the archive's size: the frame was written as a stream.
  EXPECT_EQ(full.error(),
            no_room(archive.size() - kept + archive.size(), free_bytes(), setup.runtime));
  EXPECT_EQ(full.code(), ErrorCode::NoSpace);
  EXPECT_EQ(server.requests_for(WINE_ARCHIVE), downloads);
  EXPECT_EQ(server.requests_for("d3d9.dll"), 1);
  EXPECT_EQ(tree_of(setup.runtime), before);
  EXPECT_EQ(read_file(game / "d3d9.dll"), d3d9);

  // The resume itself is the download's business (and this server cuts a range twice:
  // its own, then the HTTP library's); here the archive comes whole.
  fs::remove(data / "ballast");
  fs::remove(setup.download_dir() / (std::string(WINE_ARCHIVE) + ".part"));
  auto with_room = provision();
  ASSERT_TRUE(with_room) << with_room.error();
  EXPECT_EQ(server.requests_for(WINE_ARCHIVE), downloads + 1);
  EXPECT_TRUE(fs::exists(setup.runtime / "wine" / "lib" / "wine" / "big.dll"));
}

TEST_F(FullDiskTest, AnArchiveThatStatesMoreThanTheDiskHoldsIsKeptAndNotUnpacked) {
  ASSERT_TRUE(provision());
  const std::string record = read_file(setup.runtime / "installed.json");
  std::vector<TarMember> newer = standin_wine_members();
  newer.push_back({TarMember::Kind::File, "lib/wine/big.dll", std::string(8u << 20, 'z')});
  // Compressed in one piece, the frame states the size of the tar stream it holds.
  const std::string tar = tar_stream(newer);
  server.put(WINE_ARCHIVE, zstd_frame(tar));
  const int downloads = server.requests_for(WINE_ARCHIVE);
  write_file(data / "ballast", std::string(free_bytes() - (4u << 20), 'b'));
  const auto wine_before = tree_of(setup.runtime / "wine");

  auto full = provision();
  ASSERT_FALSE(full);
  EXPECT_EQ(full.error(), no_room(tar.size(), free_bytes(), setup.runtime));
  EXPECT_EQ(server.requests_for(WINE_ARCHIVE), downloads + 1);
  EXPECT_EQ(stated_unpacked_size(setup.download_dir() / WINE_ARCHIVE), tar.size());
  EXPECT_EQ(tree_of(setup.runtime / "wine"), wine_before);
  EXPECT_FALSE(fs::exists(setup.runtime / "wine.unpacking"));
  EXPECT_EQ(read_file(setup.runtime / "installed.json"), record);

  fs::remove(data / "ballast");
  auto with_room = provision();
  ASSERT_TRUE(with_room) << with_room.error();
  EXPECT_EQ(server.requests_for(WINE_ARCHIVE), downloads + 1);  // the archive was kept
  EXPECT_EQ(fs::file_size(setup.runtime / "wine" / "lib" / "wine" / "big.dll"), 8u << 20);
}

TEST(RuntimeSpace, WhatAnArchiveStatesItUnpacksTo) {
  TempDir dir;
  const std::vector<TarMember> members = standin_wine_members();
  const std::string tar = tar_stream(members);
  write_file(dir / "stated.tar.zst", zstd_frame(tar));
  write_tar_zst(dir / "streamed.tar.zst", members);
  write_file(dir / "plain.tar", tar);
  write_file(dir / "empty", "");
  fs::create_symlink(dir / "stated.tar.zst", dir / "link.tar.zst");

  EXPECT_EQ(stated_unpacked_size(dir / "stated.tar.zst"), tar.size());
  for (const char* name : {"streamed.tar.zst", "plain.tar", "empty", "link.tar.zst", "absent"})
    EXPECT_EQ(stated_unpacked_size(dir / name), std::nullopt) << name;
}

// A Zstandard frame header alone, Single_Segment with an 8-byte Frame_Content_Size:
// an archive stating any size at all, as a hostile server would.
std::string frame_header_stating(std::uint64_t size) {
  std::string header = "\x28\xB5\x2F\xFD\xE0";
  for (int byte = 0; byte < 8; ++byte) header += static_cast<char>((size >> (8 * byte)) & 0xFF);
  return header;
}

// The sizes archives state are the server's: a sum that wrapped round would find room
// for anything.
TEST(RuntimeSpace, StatedSizesNeverAddUpToLessThanEachOfThem) {
  constexpr std::uint64_t HALF = std::uint64_t{1} << 63;
  constexpr std::uint64_t MOST_STATED = std::numeric_limits<std::uint64_t>::max() - 2;
  struct Case {
    std::vector<std::uint64_t> stated;  // one archive each, downloaded already
    std::uint64_t still_to_download;    // one more file, not there yet
  };
  const Case cases[] = {{{HALF, HALF}, 0}, {{MOST_STATED}, 3}, {{MOST_STATED, MOST_STATED}, 0}};
  for (const auto& c : cases) {
    TempDir dir;
    const WineSetup setup = wine_setup_under(dir.path(), {});
    std::vector<FileEntry> pending;
    for (const std::uint64_t size : c.stated) {
      const std::string name = "part" + std::to_string(pending.size()) + "-1.tar.zst";
      write_file(setup.download_dir() / name, frame_header_stating(size));
      ASSERT_EQ(stated_unpacked_size(setup.download_dir() / name), size);
      pending.push_back({name, frame_header_stating(size).size(), "00"});
    }
    pending.push_back({"dxvk.conf", c.still_to_download, "00"});
    const Outcome room = check_room_for_runtime(setup, pending, {pending.back()});
    ASSERT_FALSE(room) << c.stated.size();
    EXPECT_TRUE(room.error().starts_with("Not enough free space for the Windows runtime: "))
        << room.error();
  }
}

class PlaceD3d9Test : public WineFixture {};

TEST_F(PlaceD3d9Test, CopiesOnlyWhenTheFilesDiffer) {
  struct Case {
    const char* name;
    std::optional<std::string> source;
    std::optional<std::string> target;
    std::optional<std::string> expected;
    bool rewritten;
  };
  const std::string dll = standin_file("d3d9.dll");
  std::string same_size_other = dll;
  same_size_other[0] ^= 1;
  const Case cases[] = {
      {"equal", dll, dll, dll, false},
      {"missing in the game folder", dll, std::nullopt, dll, true},
      {"other size", dll, "older and longer " + dll, dll, true},
      {"same size, other bytes", dll, same_size_other, dll, true},
      {"not in the runtime list", std::nullopt, "the game's own", "the game's own", false},
      {"neither", std::nullopt, std::nullopt, std::nullopt, false},
  };
  const auto old_time = fs::file_time_type::clock::now() - std::chrono::hours(48);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(setup.download_dir());
    fs::remove_all(game);
    fs::create_directories(game);
    if (c.source) write_file(setup.download_dir() / "d3d9.dll", *c.source);
    if (c.target) {
      write_file(game / "d3d9.dll", *c.target);
      fs::last_write_time(game / "d3d9.dll", old_time);
    }

    auto outcome = place_d3d9(game, setup);
    ASSERT_TRUE(outcome) << outcome.error();
    ASSERT_EQ(fs::exists(game / "d3d9.dll"), c.expected.has_value());
    if (!c.expected) continue;
    EXPECT_EQ(read_file(game / "d3d9.dll"), *c.expected);
    EXPECT_EQ(fs::last_write_time(game / "d3d9.dll") != old_time, c.rewritten);
  }
}

TEST_F(PlaceD3d9Test, ReplacesTheTargetWholeWithTheSourcePermissions) {
  write_file(setup.download_dir() / "d3d9.dll", "new library");
  fs::permissions(setup.download_dir() / "d3d9.dll", fs::perms(0755));
  write_file(game / "d3d9.dll", "old");
  fs::permissions(game / "d3d9.dll", fs::perms(0600));
  // Stands in for a game still running with the old library mapped: it must keep
  // the old bytes rather than see them rewritten in place.
  fs::create_hard_link(game / "d3d9.dll", temp / "mapped-by-a-running-game");

  auto outcome = place_d3d9(game, setup);
  ASSERT_TRUE(outcome) << outcome.error();
  EXPECT_EQ(read_file(game / "d3d9.dll"), "new library");
  EXPECT_EQ(fs::status(game / "d3d9.dll").permissions(), fs::perms(0755));
  EXPECT_EQ(read_file(temp / "mapped-by-a-running-game"), "old");
  EXPECT_FALSE(fs::exists(game / "d3d9.dll.tmp"));
}

TEST_F(PlaceD3d9Test, CopyFailureIsReported) {
  write_file(setup.download_dir() / "d3d9.dll", "dll");
  fs::create_directories(game / "d3d9.dll");  // a folder in the way
  auto outcome = place_d3d9(game, setup);
  ASSERT_FALSE(outcome);
  EXPECT_THAT(outcome.error(),
              ::testing::StartsWith("cannot copy d3d9.dll into the game folder: "));
  EXPECT_FALSE(fs::exists(game / "d3d9.dll.tmp"));
}

}  // namespace
}  // namespace ember::test
