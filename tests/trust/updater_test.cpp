// The updater against a real server on loopback: a signed repository built in the test,
// changed the way a broken or hostile server would change it, and the trusted files
// checked on disk afterwards.

#include "trust/updater.h"

#include <functional>

#include <gtest/gtest.h>

#include "curl_fetch.h"
#include "signed_repository.h"
#include "temp_dir.h"

namespace ember::trust {
namespace {

using test::SignedRepository;

// Every test starts from a repository published as version 1 of each role and a folder whose
// trusted root is 1.root.json.
class UpdaterTest : public ::testing::Test {
 protected:
  UpdaterTest() {
    repo.publish_all();
    const Outcome installed = install_root(dir.path(), repo.served("1.root.json"));
    // EXPECT is used rather than ASSERT because a constructor cannot return early on a fatal
    // failure.
    EXPECT_TRUE(installed.ok()) << installed.error();
  }

  // Each call builds a new Updater over the same folder, so only the trusted files on disk carry
  // over between calls.
  Updater updater() { return Updater(dir.path(), repo.metadata_url(), tuf_client::curl_fetch); }
  int trusted_version(const std::string& role) {
    // Parses the trusted role.json in the folder and returns its signed version.
    return nlohmann::json::parse(test::read_file(dir / (role + ".json")))["signed"]["version"]
        .get<int>();
  }

  test::TempDir dir;
  SignedRepository repo;
};

struct RefreshCase {
  const char* name;
  std::function<void(SignedRepository&)> change;
  const char* sentence;  // empty: the refresh succeeds
};

// Root version 2 is served only under 2.root.json, the file that follows the trusted 1.root.json.
void new_root_version(SignedRepository& repo) {
  repo.root["version"] = 2;
  repo.publish({"root"});
}

const RefreshCase REFRESH_CASES[] = {
    {"a good repository", [](SignedRepository&) {}, ""},
    {"fields the client does not know, kept under the signatures",
     [](SignedRepository& repo) {
       // Unknown fields at the top level and inside a role entry, in both targets and a new root,
       // must not stop the refresh.
       repo.targets["x-publisher"] = {{"note", "kept"}, {"list", {1, 2}}};
       repo.root["x-root-note"] = "kept";
       repo.root["roles"]["targets"]["x-role-note"] = true;
       new_root_version(repo);
       repo.publish({"targets"});
     },
     ""},
    {"an expired timestamp",
     [](SignedRepository& repo) {
       // Only the timestamp is republished, so it is the one expired file.
       repo.timestamp["expires"] = test::expiry_in_days(-1);
       repo.publish({"timestamp"});
     },
     "The server's signed timestamp expired on "},
    {"an expired root after the chain",
     [](SignedRepository& repo) {
       // Version 1 is still current; only the version 2 that the client moves to has expired.
       repo.root["expires"] = test::expiry_in_days(-1);
       new_root_version(repo);
     },
     "The server's signed root expired on "},
    {"a snapshot signed by a key the root does not list",
     [](SignedRepository& repo) {
       // The stranger key is not listed for snapshot in the root, so none of the snapshot's
       // signatures counts.
       repo.signers["snapshot"] = {&repo.add_key("stranger")};
       repo.publish({"snapshot", "timestamp"});
     },
     "The server's signed snapshot is signed by 0 of the 1 key it needs."},
    {"targets of another version than the snapshot lists",
     [](SignedRepository& repo) {
       // The snapshot is not republished, so it still lists targets at version 1.
       repo.targets["version"] = 2;
       repo.publish({"targets"});
     },
     "The server's signed targets have version 2 where version 1 was expected."},
    {"a number with a fraction in the signed targets",
     [](SignedRepository& repo) {
       // 1.5 has no canonical form, so signed_document() signs the plain dump instead.
       repo.targets["x-ratio"] = 1.5;
       repo.publish({"targets"});
     },
     "The server's signed targets cannot be read: "},
    {"the same signature twice",
     [](SignedRepository& repo) {
       auto document = nlohmann::json::parse(repo.served("snapshot.json"));
       // The document is changed after signing but its signed part is untouched, so both copies of
       // the signature still verify.
       document["signatures"].push_back(document["signatures"][0]);
       repo.serve("snapshot.json", document.dump());
     },
     "The server's signed snapshot has two signatures by the same key."},
    {"a snapshot that does not match the timestamp's hashes",
     [](SignedRepository& repo) {
       repo.timestamp["meta"]["snapshot.json"]["hashes"] = {{"sha256", std::string(64, '0')}};
       repo.publish({"timestamp"});
     },
     "The server's signed snapshot is not the file of the length and hashes the signed "
     "timestamp gives."},
    {"a snapshot longer than the timestamp says",
     [](SignedRepository& repo) {
       // The served snapshot is far longer than 10 bytes.
       repo.timestamp["meta"]["snapshot.json"]["length"] = 10;
       repo.publish({"timestamp"});
     },
     "longer than the 10 bytes"},
    {"no timestamp on the server", [](SignedRepository& repo) { repo.forget("timestamp.json"); },
     "The server offers no signed metadata."},
    {"a new root signed by its new key only",
     [](SignedRepository& repo) {
       repo.add_key("root2");
       // The root role now lists only root2, and version 2 is signed only by root2, so the key
       // that version 1 requires has not signed it.
       repo.root["roles"]["root"]["keyids"] = nlohmann::json::array();
       repo.trust_key("root", "root2");
       repo.signers["root"] = {&repo.keys.at("root2")};
       new_root_version(repo);
     },
     "The server's signed root is signed by 0 of the 1 key it needs."},
    {"a new root signed by its old key only",
     [](SignedRepository& repo) {
       repo.add_key("root2");
       // Here version 2 is still signed by the old key alone, which version 2 itself no longer
       // lists.
       repo.root["roles"]["root"]["keyids"] = nlohmann::json::array();
       repo.trust_key("root", "root2");
       new_root_version(repo);
     },
     "The server's signed root is signed by 0 of the 1 key it needs."},
    {"a root served under the wrong version",
     [](SignedRepository& repo) {
       repo.root["version"] = 3;
       repo.publish({"root"});
       // A version 3 root sits under the name for version 2, so the file's own version must match
       // the one asked for.
       repo.serve("2.root.json", repo.served("3.root.json"));
     },
     "The server's signed root has version 3 where version 2 was expected."},
    {"a timestamp in place of the snapshot",
     [](SignedRepository& repo) { repo.serve("snapshot.json", repo.served("timestamp.json")); },
     "The server's signed snapshot cannot be read: it is of type \"timestamp\""},
    {"a targets file that lists a target without hashes",
     [](SignedRepository& repo) {
       // A length alone is not enough: each target must give hashes to be checked against.
       repo.targets["targets"]["file"] = {{"length", 3}};
       repo.publish({"targets"});
     },
     "The server's signed targets cannot be read: a target has no \"hashes\""},
};

TEST_F(UpdaterTest, RefreshAcceptsOnlyWellSignedCurrentMetadata) {
  // Each case builds its own server and folder, so one case's changes never reach the next; the
  // fixture's repo and dir go unused here.
  for (const auto& c : REFRESH_CASES) {
    SCOPED_TRACE(c.name);
    SignedRepository server;
    server.publish_all();
    test::TempDir folder;
    ASSERT_TRUE(install_root(folder.path(), server.served("1.root.json")).ok());
    c.change(server);
    Updater client(folder.path(), server.metadata_url(), tuf_client::curl_fetch);
    const Outcome refreshed = client.refresh();
    // An empty sentence means success; otherwise the refresh must fail as Damaged with the
    // sentence somewhere in its message.
    if (std::string_view(c.sentence).empty()) {
      EXPECT_TRUE(refreshed.ok()) << refreshed.error();
    } else {
      ASSERT_FALSE(refreshed.ok());
      EXPECT_EQ(refreshed.code(), ErrorCode::Damaged);
      EXPECT_NE(refreshed.error().find(c.sentence), std::string::npos) << refreshed.error();
    }
  }
}

TEST_F(UpdaterTest, TrustedFilesAreTheServedBytesUnderPlainNames) {
  // Trusted files hold the served bytes as they came, indentation included, not a re-serialised
  // copy; the root stays the installed 1.root.json because no newer root is served.
  ASSERT_TRUE(updater().refresh().ok());
  for (const char* role : {"timestamp", "snapshot", "targets"}) {
    EXPECT_EQ(test::read_file(dir / (std::string(role) + ".json")),
              repo.served(std::string(role) + ".json"))
        << role;
  }
  EXPECT_EQ(test::read_file(dir / "root.json"), repo.served("1.root.json"));
}

TEST_F(UpdaterTest, AnOlderTimestampThanTheTrustedOneIsRefused) {
  const std::string first = repo.served("timestamp.json");
  repo.timestamp["version"] = 2;
  repo.publish({"timestamp"});
  ASSERT_TRUE(updater().refresh().ok());
  // The plain timestamp name serves version 1 again, properly signed and unexpired; only its
  // version makes it wrong.
  repo.serve("timestamp.json", first);
  const Outcome refreshed = updater().refresh();
  EXPECT_EQ(refreshed.error(),
            "The server's signed timestamp is older than the one this launcher already trusts "
            "(version 1, trusted 2).");
  // The refused file does not replace the trusted version 2.
  EXPECT_EQ(trusted_version("timestamp"), 2);
}

TEST_F(UpdaterTest, ASnapshotThatDropsOrLowersARoleIsRefused) {
  repo.delegate("targets", "team", {"team/*"});
  // team is published at version 3, so the snapshot lists team.json at 3 and the client comes to
  // trust that.
  repo.delegated["team"]["version"] = 3;
  repo.publish({"team", "targets", "snapshot", "timestamp"});
  ASSERT_TRUE(updater().refresh().ok());

  // team drops to 2 under a newer snapshot, whose meta is refilled from the body and so lists
  // team.json at 2.
  repo.delegated["team"]["version"] = 2;
  repo.snapshot["version"] = 2;
  repo.timestamp["version"] = 2;
  repo.publish({"team", "snapshot", "timestamp"});
  const Outcome lowered = updater().refresh();
  EXPECT_NE(lowered.error().find("lists \"team.json\" at an older version"), std::string::npos)
      << lowered.error();

  repo.snapshot["version"] = 3;
  repo.timestamp["version"] = 3;
  repo.snapshot["meta"].erase("team.json");
  // Erasing the meta entry alone is not enough: publish() refills snapshot meta from every
  // delegated body, so team has to leave delegated as well.
  repo.delegated.clear();
  repo.publish({"snapshot", "timestamp"});
  const Outcome dropped = updater().refresh();
  EXPECT_NE(dropped.error().find("no longer lists \"team.json\""), std::string::npos)
      << dropped.error();
}

TEST_F(UpdaterTest, NewTimestampKeysLetTheServerStartItsVersionsAgain) {
  // A high version is trusted first, so under the old key a later version 1 would be refused as
  // older.
  repo.timestamp["version"] = 50;
  repo.publish({"timestamp"});
  ASSERT_TRUE(updater().refresh().ok());

  repo.add_key("timestamp2");
  repo.root["roles"]["timestamp"]["keyids"] = nlohmann::json::array();
  repo.trust_key("timestamp", "timestamp2");
  repo.signers["timestamp"] = {&repo.keys.at("timestamp2")};
  // Version 1 is set but not yet published; the server still serves version 50 signed by the old
  // key.
  repo.timestamp["version"] = 1;
  new_root_version(repo);
  // Before the server signs with the new key, the refresh fails, but the old timestamp
  // is already gone: kept, it would refuse every version below 50.
  EXPECT_EQ(updater().refresh().error(),
            "The server's signed timestamp is signed by 0 of the 1 key it needs.");
  EXPECT_FALSE(std::filesystem::exists(dir / "timestamp.json"));
  // Now the server serves version 1 signed by timestamp2, the key that the trusted root 2 lists.
  repo.publish({"timestamp"});
  const Outcome refreshed = updater().refresh();
  ASSERT_TRUE(refreshed.ok()) << refreshed.error();
  EXPECT_EQ(trusted_version("timestamp"), 1);
  EXPECT_EQ(trusted_version("root"), 2);
}

TEST_F(UpdaterTest, InstallRootRefusesARootNotSignedByItsOwnKeys) {
  auto document = nlohmann::json::parse(repo.served("1.root.json"));
  document["signed"]["version"] = 7;  // the signature no longer covers it
  test::TempDir folder;
  // install_root has to check the root against its own listed keys before writing it.
  const Outcome installed = install_root(folder.path(), document.dump());
  ASSERT_FALSE(installed.ok());
  EXPECT_EQ(
      installed.error(),
      "The trusted root of signed releases cannot be used: the server's signed root is signed "
      "by 0 of the 1 key it needs.");
  EXPECT_FALSE(std::filesystem::exists(folder / "root.json"));
}

TEST_F(UpdaterTest, ARootThatIsNotTrustedMakesNoRequest) {
  // With no trusted root, the refresh must fail before it contacts the server at all.
  std::filesystem::remove(dir / "root.json");
  repo.clear_requests();
  EXPECT_FALSE(updater().refresh().ok());
  EXPECT_TRUE(repo.requests().empty());
}

TEST_F(UpdaterTest, DelegationsAreSearchedDepthFirstInTheirOrder) {
  // targets -> a (a/*) -> a1 (a/*), then b (*/x); a target only in b.
  repo.delegate("targets", "a", {"a/*"});
  repo.delegate("a", "a1", {"a/*"});
  repo.delegate("targets", "b", {"*/*"});
  // Both a and a1 match a/x but list nothing, so the search goes through a, then a1 below it, then
  // b.
  repo.add_target("b", "a/x", "bytes of x");
  repo.publish_all();
  Updater client = updater();
  ASSERT_TRUE(client.refresh().ok());
  repo.clear_requests();
  const auto found = client.find_target("a/x");
  ASSERT_TRUE(found.ok()) << found.error();
  // "bytes of x" is 10 bytes long.
  EXPECT_EQ(found->length, 10u);
  EXPECT_EQ(repo.requests(), (std::vector<std::string>{"/metadata/a.json", "/metadata/a1.json",
                                                       "/metadata/b.json"}));
  // c/x matches b's pattern, but no role lists it.
  EXPECT_EQ(client.find_target("c/x").error(), "The server's signed targets do not list \"c/x\".");
}

TEST_F(UpdaterTest, ATerminatingDelegationEndsTheSearch) {
  // first matches every name and lists nothing; because it is terminating, it ends the search
  // before reaching second, which lists the file.
  repo.delegate("targets", "first", {"*"}, /*terminating=*/true);
  repo.delegate("targets", "second", {"*"});
  repo.add_target("second", "file", "content");
  repo.publish_all();
  Updater client = updater();
  ASSERT_TRUE(client.refresh().ok());
  EXPECT_FALSE(client.find_target("file").ok());
}

TEST_F(UpdaterTest, ARoleReadOnceIsCheckedAgainstEachDelegatorOnItsPath) {
  // Two delegators name "release" with keys of their own; release is signed only by the
  // key the first one lists, so reached through the second it must not count.
  repo.delegate("targets", "parent-a", {"team-a/*"});
  repo.delegate("targets", "parent-b", {"team-b/*"});
  repo.delegate("parent-a", "release", {"team-a/*"});
  repo.delegate("parent-b", "release", {"team-b/*"});
  // delegate() gave release both delegators' keys as signers; from here on only parent-a's key
  // signs it.
  repo.signers["release"] = {&repo.keys.at("parent-a>release")};
  repo.add_target("release", "team-a/file", "from a");
  repo.add_target("release", "team-b/file", "from b");
  repo.publish_all();
  Updater client = updater();
  ASSERT_TRUE(client.refresh().ok());
  EXPECT_TRUE(client.find_target("team-a/file").ok());
  const auto through_b = client.find_target("team-b/file");
  ASSERT_FALSE(through_b.ok());
  EXPECT_EQ(through_b.error(),
            "The server's signed role \"release\" is signed by 0 of the 1 key it needs.");
}

TEST_F(UpdaterTest, RoleNamesStayInsideTheMetadataFolder) {
  // Names holding '/', '..' and '?' have to be stored under encoded file names inside the folder.
  repo.delegate("targets", "../escape", {"*"});
  repo.delegate("targets", "a/b?c", {"*"});
  repo.publish_all();
  // The server keeps them under their encoded names, as a client asks for them.
  repo.serve("..%2Fescape.json", repo.served("../escape.json"));
  repo.serve("a%2Fb%3Fc.json", repo.served("a/b?c.json"));
  Updater client = updater();
  ASSERT_TRUE(client.refresh().ok());
  EXPECT_FALSE(client.find_target("nothing").ok());
  EXPECT_TRUE(std::filesystem::exists(dir / "..%2Fescape.json"));
  EXPECT_TRUE(std::filesystem::exists(dir / "a%2Fb%3Fc.json"));
  // Nothing is written beside the folder, where an unencoded "../escape.json" would land.
  EXPECT_FALSE(std::filesystem::exists(dir.path().parent_path() / "escape.json"));
}

TEST_F(UpdaterTest, DownloadsAreCheckedAndUseHashedNamesWithConsistentSnapshots) {
  // consistent_snapshot reaches the client in root version 2, together with the new target in the
  // republished targets.
  repo.root["consistent_snapshot"] = true;
  repo.add_target("targets", "dir/file.bin", "the file's bytes");
  new_root_version(repo);
  repo.publish({"targets", "snapshot", "timestamp"});
  Updater client = updater();
  const Outcome refreshed = client.refresh();
  ASSERT_TRUE(refreshed.ok()) << refreshed.error();
  const auto target = client.find_target("dir/file.bin");
  ASSERT_TRUE(target.ok()) << target.error();
  repo.clear_requests();
  const auto bytes = client.download_target(*target, repo.targets_url());
  ASSERT_TRUE(bytes.ok()) << bytes.error();
  EXPECT_EQ(*bytes, "the file's bytes");
  ASSERT_EQ(repo.requests().size(), 1u);
  // With consistent snapshots, the request is the hashed name that add_target served: the digest
  // in front of the file name, inside dir/.
  EXPECT_EQ(repo.requests()[0], "/targets/dir/" + target->hashes.at("sha256") + ".file.bin");

  struct Case {
    const char* name;
    std::string served;
  };
  // One case keeps the length and changes the bytes, the other is shorter, so both the hash check
  // and the length check are exercised.
  const Case cases[] = {{"other bytes of the same length", "THE FILE'S BYTES"},
                        {"fewer bytes", "the file"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Replaces the bytes at the hashed path that was just requested.
    repo.serve(repo.requests()[0], c.served);
    const auto changed = client.download_target(*target, repo.targets_url());
    EXPECT_EQ(changed.error(),
              "The server's file \"dir/file.bin\" does not match its signed length and hashes.");
  }
  // check_target applies the same comparison to bytes already in hand, so a single changed byte is
  // refused.
  EXPECT_FALSE(client.check_target(*target, "the file's bytez").ok());

  // A name with characters a URL cannot hold as they are is sent encoded.
  repo.add_target("targets", "dir/a b+c.txt", "spaced");
  // All three roles go to version 2 so the new targets is newer than the trusted one and the
  // snapshot and timestamp list it.
  repo.targets["version"] = 2;
  repo.snapshot["version"] = 2;
  repo.timestamp["version"] = 2;
  repo.publish({"targets", "snapshot", "timestamp"});
  ASSERT_TRUE(client.refresh().ok());
  const auto spaced = client.find_target("dir/a b+c.txt");
  ASSERT_TRUE(spaced.ok()) << spaced.error();
  const auto spaced_bytes = client.download_target(*spaced, repo.targets_url());
  ASSERT_TRUE(spaced_bytes.ok()) << spaced_bytes.error();
  EXPECT_EQ(*spaced_bytes, "spaced");
  // The earlier target still checks against its original bytes after the targets update.
  EXPECT_TRUE(client.check_target(*target, "the file's bytes").ok());
}

TEST_F(UpdaterTest, AStopRequestEndsTheRefreshBeforeTheNextFile) {
  Updater client = updater();
  // A stop request that is always true ends the refresh as Stopped rather than as a damage error.
  client.stop_requested = [] { return true; };
  const Outcome refreshed = client.refresh();
  ASSERT_FALSE(refreshed.ok());
  EXPECT_EQ(refreshed.code(), ErrorCode::Stopped);
}

}  // namespace
}  // namespace ember::trust
