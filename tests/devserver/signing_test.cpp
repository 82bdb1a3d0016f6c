// The devserver's signed releases: keys made once and kept private, metadata whose
// signatures and hashes a launcher can check against the lists it is served, versions
// that never go back, a root rotated with both keys, a timestamp kept fresh.

#include <gtest/gtest.h>
#include <httplib.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <set>

#include "child_process.h"
#include "digest.h"
#include "files/patch/patch_index.h"
#include "metadata_publisher.h"
#include "published_folder.h"
#include "root_chain.h"
#include "running_devserver.h"
#include "signature_check.h"
#include "temp_dir.h"

namespace ember::test {
namespace {

using nlohmann::json;

// Returns the body only for a 200 answer and an empty string otherwise. When `status` is given it
// receives the HTTP code, or 0 when no answer came at all. This lets a caller tell a 404 apart
// from a failed connection even though both bodies come back empty.
std::string get_text(const std::string& url, const std::string& path, int* status = nullptr) {
  httplib::Client client(url);
  auto result = client.Get(path);
  if (status) *status = result ? result->status : 0;
  return result && result->status == 200 ? result->body : std::string();
}

// Parses with exceptions turned off, so a failed fetch (an empty string) or a bad body yields a
// discarded JSON value instead of throwing. Callers that need a real object check `is_object()`
// before indexing.
json get_json(const std::string& url, const std::string& path) {
  return json::parse(get_text(url, path), nullptr, false);
}

// Each test gets a fresh temporary folder. The game and runtime folders are filled in SetUp, the
// keys folder sits at `dir/keys` and the data folder at `dir/data`, both beside the published
// folders.
class DevserverSigning : public ::testing::Test {
 protected:
  // The game folder gets two files, `vyr_client.exe` and `lang/en.txt`. The refusal test expects
  // the served client manifest to list exactly these two.
  void SetUp() override {
    std::filesystem::create_directories(dir / "game" / "lang");
    std::filesystem::create_directories(dir / "runtime");
    write_file(dir / "game" / "vyr_client.exe", "MZ stand-in client");
    write_file(dir / "game" / "lang" / "en.txt", "hello");
    write_file(dir / "runtime" / "d3d9.dll", "MZ dxvk");
  }

  // The options shared by every server and tool run here. Tests append extra options such as
  // `--generate-lists` to a copy of them.
  std::vector<std::string> args() const {
    return {"--data",    (dir / "data").string(),    "--game",         (dir / "game").string(),
            "--runtime", (dir / "runtime").string(), "--signing-keys", keys().string()};
  }
  std::filesystem::path keys() const { return dir / "keys"; }

  // Runs the devserver program once as a command with the given options, sending its output to
  // `tool.log`, and returns its exit status. The tests expect 0 for success and 1 for a refusal.
  int run_tool(const std::vector<std::string>& extra) {
    std::vector<std::string> argv{devserver_program()};
    argv.insert(argv.end(), extra.begin(), extra.end());
    ChildProcess tool(argv, {}, dir / "tool.log");
    return tool.wait();
  }

  // The whole chain a launcher walks, checked link by link: timestamp -> snapshot ->
  // targets -> the lists' bytes, each signed by its role's key in `root`. `fetch`
  // answers a metadata file's text by name, `list` a list's bytes by target name.
  using Reader = std::function<std::string(const std::string&)>;
  static void expect_release_holds(const json& root, const Reader& fetch, const Reader& list) {
    // The timestamp is the one file fetched by a fixed name. Every later file is named by the
    // version its parent records.
    const json timestamp = json::parse(fetch("timestamp.json"));
    EXPECT_EQ(valid_signatures(timestamp, root["signed"], "timestamp"), 1);
    // The timestamp's record for the snapshot gives its version, length and sha256. For example,
    // version 3 is fetched as `3.snapshot.json`.
    const json& snapshot_meta = timestamp["signed"]["meta"]["snapshot.json"];
    const std::string snapshot_text =
        fetch(std::to_string(snapshot_meta["version"].get<int>()) + ".snapshot.json");
    // Length and hash are compared against the bytes exactly as fetched, so any change to the
    // served text after signing fails here.
    EXPECT_EQ(snapshot_meta["length"], snapshot_text.size());
    EXPECT_EQ(snapshot_meta["hashes"]["sha256"], sha256_hex(snapshot_text));
    const json snapshot = json::parse(snapshot_text);
    EXPECT_EQ(valid_signatures(snapshot, root["signed"], "snapshot"), 1);
    // The version inside the snapshot must match the one the timestamp named, so an older snapshot
    // sitting under the expected name is caught.
    EXPECT_EQ(snapshot["signed"]["version"], snapshot_meta["version"]);

    // The snapshot's record for the targets is checked by sha256 only; no length is compared for
    // it.
    const json& targets_meta = snapshot["signed"]["meta"]["targets.json"];
    const std::string targets_text =
        fetch(std::to_string(targets_meta["version"].get<int>()) + ".targets.json");
    EXPECT_EQ(targets_meta["hashes"]["sha256"], sha256_hex(targets_text));
    const json targets = json::parse(targets_text);
    EXPECT_EQ(valid_signatures(targets, root["signed"], "targets"), 1);
    // The release must cover exactly two lists; on a mismatch the whole targets metadata is
    // printed.
    EXPECT_EQ(targets["signed"]["targets"].size(), 2u) << targets.dump(1);
    // Each target name is read through `list`, and its length and sha256 must match those bytes.
    for (const auto& [name, info] : targets["signed"]["targets"].items()) {
      const std::string bytes = list(name);
      EXPECT_EQ(info["length"], bytes.size()) << name;
      EXPECT_EQ(info["hashes"]["sha256"], sha256_hex(bytes)) << name;
      // The sha512 is not recomputed; it is only checked to be 128 hex characters long, which is
      // 64 bytes or 512 bits.
      EXPECT_EQ(info["hashes"]["sha512"].get<std::string>().size(), 128u) << name;
    }
  }

  // The key ids of every key file in the keys folder.
  std::set<std::string> held_keyids() const {
    std::set<std::string> held;
    for (const auto& entry : std::filesystem::directory_iterator(keys())) {
      // Only `.key` files are opened, so the `roots` folder and any other entries are skipped.
      if (entry.path().extension() != ".key") continue;
      // A key file that fails to open is reported as a failure, but collection goes on with the
      // rest.
      auto key = devserver::SigningKey::open(entry.path());
      EXPECT_TRUE(key) << key.error();
      if (key) held.insert(key->keyid());
    }
    return held;
  }

  // Reads root `version` from the keys folder on disk, not from the server. Unlike `get_json`,
  // this parse throws on text that is not JSON.
  json published_root(int version) const {
    return json::parse(read_file(keys() / "roots" / (std::to_string(version) + ".root.json")));
  }

  // Every root of the chain up to `last` is signed by the root key of the one before
  // (a launcher follows it) and names root keys that some file of the keys folder, or
  // `offline`, still holds.
  void expect_chain_walkable_and_its_keys_held(int last,
                                               const std::set<std::string>& offline = {}) const {
    // Keys kept outside the folder are merged in, so a root naming an offline key still counts as
    // held.
    auto held = held_keyids();
    held.insert(offline.begin(), offline.end());
    for (int version = 1; version <= last; ++version) {
      const json root = published_root(version);
      // Root 1 has no predecessor, so it is checked against itself, and the two signature checks
      // below then coincide.
      const json& before = version == 1 ? root : published_root(version - 1);
      // The first check is the link a launcher follows: the keys of the previous root sign this
      // one. The second check is that the root is also signed by its own keys.
      EXPECT_EQ(valid_signatures(root, before["signed"], "root"), 1) << version;
      EXPECT_EQ(valid_signatures(root, root["signed"], "root"), 1) << version;
      for (const std::string& keyid : role_keyids(root["signed"], "root"))
        EXPECT_TRUE(held.contains(keyid)) << "root " << version << " names " << keyid;
    }
    // The chain must end exactly at `last`, so no extra root may be left behind by a rotation.
    EXPECT_FALSE(
        std::filesystem::exists(keys() / "roots" / (std::to_string(last + 1) + ".root.json")));
  }

  // Starts and stops the server once, so the keys and the first root are in place.
  void start_once() {
    // Because an ASSERT inside a void helper only returns from the helper, callers wrap this in
    // `ASSERT_NO_FATAL_FAILURE` so that a failed start stops the test.
    RunningDevserver server(dir / "first.log", args());
    ASSERT_TRUE(server.started()) << server.log();
    EXPECT_EQ(server.stop(), 0);
  }

  TempDir dir;
};

TEST_F(DevserverSigning, KeysAreMadeOnceForTheOwnerAloneAndKeptAcrossRestarts) {
  std::string first_root;
  std::map<std::string, std::string> first_keys;
  // All four roles are seeded with empty contents so that the loop below reads and checks every
  // key file. The map visits them in alphabetical order.
  for (const char* role : {"root", "targets", "snapshot", "timestamp"})
    first_keys[role] = std::string();
  int first_timestamp = 0;
  {
    RunningDevserver server(dir / "first.log", args());
    ASSERT_TRUE(server.started()) << server.log();
    first_root = get_text(server.url(), "/metadata/1.root.json");
    // The JSON version number converts to `int` when it is assigned.
    first_timestamp = get_json(server.url(), "/metadata/timestamp.json")["signed"]["version"];
    EXPECT_EQ(server.stop(), 0);
  }
  ASSERT_FALSE(first_root.empty());
  // The keys folder must be owner-only (0700) and each key file owner read/write only (0600).
  EXPECT_EQ(permission_bits(keys()), 0700u);
  for (auto& [role, content] : first_keys) {
    const auto file = keys() / (role + ".key");
    EXPECT_EQ(permission_bits(file), 0600u) << role;
    content = read_file(file);
    EXPECT_NE(content.find("PRIVATE KEY"), std::string::npos) << role;
  }

  // The second server runs with the same options. Identical root text and unchanged key files show
  // that the keys were loaded from disk, not made again.
  RunningDevserver server(dir / "second.log", args());
  ASSERT_TRUE(server.started()) << server.log();
  EXPECT_EQ(get_text(server.url(), "/metadata/1.root.json"), first_root);
  for (const auto& [role, content] : first_keys)
    EXPECT_EQ(read_file(keys() / (role + ".key")), content) << role;
  // A launcher that read the last server's timestamp must never see an older one.
  EXPECT_GT(get_json(server.url(), "/metadata/timestamp.json")["signed"]["version"].get<int>(),
            first_timestamp);
  // No rotation took place, so the server must answer 404 for a second root.
  int status = 0;
  get_text(server.url(), "/metadata/2.root.json", &status);
  EXPECT_EQ(status, 404);
}

TEST_F(DevserverSigning, ServedMetadataSignsTheListsAsServedAndFollowsAChange) {
  RunningDevserver server(dir / "server.log", args());
  ASSERT_TRUE(server.started()) << server.log();
  const json root = get_json(server.url(), "/metadata/1.root.json");
  ASSERT_TRUE(root.is_object());
  EXPECT_EQ(valid_signatures(root, root["signed"], "root"), 1);
  // Consistent snapshots mean versioned file names such as `N.snapshot.json`, which the chain
  // check relies on.
  EXPECT_EQ(root["signed"]["consistent_snapshot"], true);
  // Metadata is served under `/metadata/`, and each list at its target name under the server root.
  auto fetch = [&](const std::string& name) { return get_text(server.url(), "/metadata/" + name); };
  auto list = [&](const std::string& name) { return get_text(server.url(), "/" + name); };
  expect_release_holds(root, fetch, list);
  // Two reads with no change in between must give the same timestamp version.
  const int before = get_json(server.url(), "/metadata/timestamp.json")["signed"]["version"];
  // Nothing changed: a second look finds the same release, so a launcher has nothing
  // more to fetch.
  EXPECT_EQ(get_json(server.url(), "/metadata/timestamp.json")["signed"]["version"], before);

  // Adding a file to the game folder changes the client list. Without a restart the timestamp
  // version must rise, and the new chain must still verify against the same root 1.
  write_file(dir / "game" / "lang" / "de.txt", "hallo");
  EXPECT_GT(get_json(server.url(), "/metadata/timestamp.json")["signed"]["version"].get<int>(),
            before);
  expect_release_holds(root, fetch, list);
}

TEST_F(DevserverSigning, RotationSignsTheNextRootWithTheOldKeyAndTheNew) {
  RunningDevserver server(dir / "server.log", args());
  ASSERT_TRUE(server.started()) << server.log();
  const json first = get_json(server.url(), "/metadata/1.root.json");
  const std::string old_key = read_file(keys() / "root.key");

  // The rotation runs as a separate process against the same keys folder while the server keeps
  // running.
  ASSERT_EQ(run_tool({"--signing-keys", keys().string(), "--rotate-root"}), 0)
      << read_file(dir / "tool.log");
  // The running server publishes the new root at once.
  const json second = get_json(server.url(), "/metadata/2.root.json");
  ASSERT_TRUE(second.is_object());
  EXPECT_EQ(second["signed"]["version"], 2);
  // Only the root role's keys change; the targets key, and the lists it signs, stay the same.
  EXPECT_NE(role_keyids(second["signed"], "root"), role_keyids(first["signed"], "root"));
  EXPECT_EQ(role_keyids(second["signed"], "targets"), role_keyids(first["signed"], "targets"));
  EXPECT_EQ(valid_signatures(second, first["signed"], "root"), 1);   // by the old key
  EXPECT_EQ(valid_signatures(second, second["signed"], "root"), 1);  // and by the new
  EXPECT_NE(read_file(keys() / "root.key"), old_key);
  // The replaced key is kept as `root.1.key` with the same owner-only mode as the new `root.key`.
  EXPECT_EQ(read_file(keys() / "root.1.key"), old_key);
  EXPECT_EQ(permission_bits(keys() / "root.1.key"), 0600u);
  EXPECT_EQ(permission_bits(keys() / "root.key"), 0600u);
  // The release served after the rotation must verify under root 2.
  expect_release_holds(
      second, [&](const std::string& name) { return get_text(server.url(), "/metadata/" + name); },
      [&](const std::string& name) { return get_text(server.url(), "/" + name); });
}

TEST_F(DevserverSigning, GeneratedTreeCarriesTheSignedReleaseOverItsLists) {
  std::vector<std::string> generate = args();
  // The export writes the lists to `out` and their metadata to `out/metadata`, so the chain is
  // checked by reading files instead of going through HTTP.
  generate.insert(generate.end(), {"--generate-lists", (dir / "out").string()});
  ASSERT_EQ(run_tool(generate), 0) << read_file(dir / "tool.log");
  const auto metadata = dir / "out" / "metadata";
  const json root = json::parse(read_file(metadata / "1.root.json"));
  EXPECT_EQ(valid_signatures(root, root["signed"], "root"), 1);
  expect_release_holds(
      root, [&](const std::string& name) { return read_file(metadata / name); },
      [&](const std::string& name) { return read_file(dir / "out" / name); });
}

TEST_F(DevserverSigning, KeysFolderMeetingAPublishedFolderIsRefusedBeforeAnyKeyIsMade) {
  namespace fs = std::filesystem;
  // A link to the game folder lets one case name a keys folder inside it without the path showing
  // it.
  fs::create_directory_symlink(dir / "game", dir / "game-link");
  struct Case {
    const char* what;
    fs::path keys;
    fs::path out;         // empty: the server is started; else the static export is written here
    const char* refusal;  // nullptr: accepted
  };
  // The cases cover a trailing slash, `..`, a link, and a sibling whose name shares the prefix
  // `game`. Together they show that paths are compared after resolution and by whole components.
  // Refused cases that use `dir/keys` come before the accepted ones that create keys there;
  // otherwise the no-key check would find a key left by an earlier case.
  const Case cases[] = {
      {"inside the game folder", dir / "game" / ".keys", {}, "lies inside the folder of --game"},
      {"the runtime folder itself", dir / "runtime", {}, "is the folder of --runtime"},
      {"the runtime folder, named with a trailing slash",
       dir / "runtime" / "",
       {},
       "is the folder of --runtime"},
      {"containing the game folder", dir.path(), {}, "contains the folder of --game"},
      {"inside the game folder, named through ..",
       dir / "runtime" / ".." / "game" / "keys",
       {},
       "lies inside the folder of --game"},
      {"inside the game folder, named through a link",
       dir / "game-link" / "keys",
       {},
       "lies inside the folder of --game"},
      {"inside the export folder", dir / "out" / "keys", dir / "out",
       "lies inside the folder of --generate-lists"},
      {"containing the export folder", dir / "keys", dir / "keys" / "out",
       "contains the folder of --generate-lists"},
      {"beside the published folders", dir / "keys", {}, nullptr},
      {"beside them, its name starting like the game folder's", dir / "game-keys", {}, nullptr},
      {"beside the export folder", dir / "keys", dir / "out", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> options{
        "--data",    (dir / "data").string(),    "--game",         (dir / "game").string(),
        "--runtime", (dir / "runtime").string(), "--signing-keys", c.keys.string()};
    std::string log;
    // An empty `out` starts the server; otherwise the options gain `--generate-lists` and the tool
    // runs once.
    if (c.out.empty()) {
      RunningDevserver server(dir / "server.log", options);
      // When the server starts, its client manifest must still list only the two game files.
      if (server.started()) {
        EXPECT_EQ(json::parse(get_text(server.url(), "/client/manifest.json"))["files"].size(), 2u);
        EXPECT_EQ(server.stop(), 0);
      }
      // The server must start exactly when the case expects no refusal.
      EXPECT_EQ(server.started(), c.refusal == nullptr) << server.log();
      log = server.log();
    } else {
      options.insert(options.end(), {"--generate-lists", c.out.string()});
      EXPECT_EQ(run_tool(options), c.refusal == nullptr ? 0 : 1);
      log = read_file(dir / "tool.log");
    }
    if (c.refusal) {
      EXPECT_NE(log.find(c.refusal), std::string::npos) << log;
      // A refusal must come before any key file is written.
      EXPECT_FALSE(fs::exists(c.keys / "root.key"));
      EXPECT_FALSE(fs::exists(c.keys / "targets.key"));
    } else {
      EXPECT_TRUE(fs::exists(c.keys / "root.key")) << log;
    }
    // The export folder is removed so that each case starts without the last one's output. Key
    // folders made by accepted cases stay in place.
    fs::remove_all(dir / "out");
  }
}

TEST_F(DevserverSigning, ServingNeedsNoRootKeyAndNeverMakesOneOnceARootIsOut) {
  ASSERT_NO_FATAL_FAILURE(start_once());
  const std::string first_root = read_file(keys() / "roots" / "1.root.json");
  const std::string root_key = read_file(keys() / "root.key");
  // Moving the root key out of the keys folder mimics an owner who keeps it offline.
  std::filesystem::rename(keys() / "root.key", dir / "offline-root.key");

  RunningDevserver server(dir / "server.log", args());
  ASSERT_TRUE(server.started()) << server.log();
  // With only root 1 on file and no root key, the server serves the stored root unchanged and
  // signs the release with the other roles' keys.
  EXPECT_EQ(get_text(server.url(), "/metadata/1.root.json"), first_root);
  const json root = json::parse(first_root);
  expect_release_holds(
      root, [&](const std::string& name) { return get_text(server.url(), "/metadata/" + name); },
      [&](const std::string& name) { return get_text(server.url(), "/" + name); });
  EXPECT_EQ(server.stop(), 0);
  EXPECT_FALSE(std::filesystem::exists(keys() / "root.key"));

  std::vector<std::string> generate = args();
  generate.insert(generate.end(), {"--generate-lists", (dir / "out").string()});
  // The export also works without the root key, copies the published root 1, and makes no new root
  // key.
  ASSERT_EQ(run_tool(generate), 0) << read_file(dir / "tool.log");
  EXPECT_EQ(read_file(dir / "out" / "metadata" / "1.root.json"), first_root);
  EXPECT_FALSE(std::filesystem::exists(keys() / "root.key"));
}

TEST_F(DevserverSigning, RotationWithTheRootKeyKeptOfflineSignsWithIt) {
  ASSERT_NO_FATAL_FAILURE(start_once());
  const std::string old_key = read_file(keys() / "root.key");
  std::filesystem::rename(keys() / "root.key", dir / "offline-root.key");

  // `--root-key` names the offline file, which signs root 2 alongside the new key.
  ASSERT_EQ(run_tool({"--signing-keys", keys().string(), "--rotate-root", "--root-key",
                      (dir / "offline-root.key").string()}),
            0)
      << read_file(dir / "tool.log");
  const json first = published_root(1);
  const json second = published_root(2);
  EXPECT_EQ(valid_signatures(second, first["signed"], "root"), 1);   // by the offline key
  EXPECT_EQ(valid_signatures(second, second["signed"], "root"), 1);  // and by the new
  EXPECT_NE(role_keyids(second["signed"], "root"), role_keyids(first["signed"], "root"));
  EXPECT_EQ(permission_bits(keys() / "root.key"), 0600u);
  // The offline key stays where its owner keeps it: no copy of it comes online.
  EXPECT_EQ(read_file(dir / "offline-root.key"), old_key);
  // Root 1 names a single root key here, so element 0 is the offline key's id.
  const std::string offline_keyid = role_keyids(first["signed"], "root")[0];
  // The offline key must not appear among the keys folder's files.
  EXPECT_FALSE(held_keyids().contains(offline_keyid));
  expect_chain_walkable_and_its_keys_held(2, {offline_keyid});
}

TEST_F(DevserverSigning, RotationWithoutTheKeyTheLastRootNamesIsRefused) {
  ASSERT_NO_FATAL_FAILURE(start_once());
  // Every case starts with the root key moved out of the keys folder.
  std::filesystem::rename(keys() / "root.key", dir / "offline-root.key");
  struct Case {
    const char* what;
    std::vector<std::string> extra;
    const char* refusal;
  };
  // Each case pairs the extra options with a text the refusal message must contain.
  const Case cases[] = {
      {"no root key anywhere", {}, "give the one kept elsewhere with --root-key"},
      {"another role's key given",
       {"--root-key", (keys() / "targets.key").string()},
       "is not the root key that"},
      {"a key file that is not there",
       {"--root-key", (dir / "missing.key").string()},
       "missing.key"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> rotate{"--signing-keys", keys().string(), "--rotate-root"};
    rotate.insert(rotate.end(), c.extra.begin(), c.extra.end());
    // A refusal exits with 1.
    EXPECT_EQ(run_tool(rotate), 1);
    EXPECT_NE(read_file(dir / "tool.log").find(c.refusal), std::string::npos)
        << read_file(dir / "tool.log");
    // A refused rotation writes no root 2 and no new `root.key`. This also keeps the state the
    // same for the next case.
    EXPECT_FALSE(std::filesystem::exists(keys() / "roots" / "2.root.json"));
    EXPECT_FALSE(std::filesystem::exists(keys() / "root.key"));
  }
}

// A rotation stopped part way (a crash, a power cut), shown by the files it leaves:
// the next rotation goes on from there, and every key a published root names stays on
// file, as does every key that was on file before.
TEST_F(DevserverSigning, RotationAfterOneThatStoppedPartWayKeepsEveryKey) {
  using Prepare = std::function<void(const std::filesystem::path& keys)>;
  struct Case {
    const char* what;
    Prepare prepare;
  };
  // Each call makes a fresh key and returns its private PEM text.
  const auto new_key_pem = [] { return *devserver::SigningKey::generate()->private_pem(); };
  const Case cases[] = {
      {"root.key replaced, the new root not written (as rotations used to)",
       [&](const std::filesystem::path& keys) {
         // The old key has been saved as `root.1.key` and replaced by a new `root.key`, but no
         // root 2 names that new key.
         std::filesystem::copy_file(keys / "root.key", keys / "root.1.key");
         write_file(keys / "root.key", new_key_pem());
       }},
      {"the new key written, the new root not",
       [&](const std::filesystem::path& keys) {
         // A new key sits in `root.new.key` while `root.key` and the roots are unchanged.
         write_file(keys / "root.new.key", new_key_pem());
       }},
      {"the new root written, the new key not yet named root.key",
       [&](const std::filesystem::path& keys) {
         // Root 2 is built as a full rotation would build it, with a year's expiry and signed by
         // both the old and new root keys. The new key is saved only as `root.new.key`, and
         // `root.key` still holds the old one.
         const auto role_keys = *devserver::open_role_keys(keys);
         auto next = role_keys;
         next.root = *devserver::SigningKey::generate();
         const auto root = devserver::sign_metadata(
             devserver::root_signed(2, devserver::Clock::now() + std::chrono::hours(24 * 365),
                                    devserver::single_key_roles(next)),
             {&role_keys.root, &next.root});
         write_file(keys / "root.new.key", *next.root.private_pem());
         write_file(keys / "roots" / "2.root.json", devserver::metadata_text(*root));
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case starts from a fresh keys folder and data folder.
    std::filesystem::remove_all(keys());
    std::filesystem::remove_all(dir / "data");
    ASSERT_NO_FATAL_FAILURE(start_once());
    c.prepare(keys());
    // Counts the entries in the `roots` folder.
    auto roots = [&] {
      int count = 0;
      for ([[maybe_unused]] const auto& entry :
           std::filesystem::directory_iterator(keys() / "roots"))
        ++count;
      return count;
    };
    // The first rotation recovers from the partial state; the second shows that the result is an
    // ordinary starting point.
    for (int rotation = 0; rotation < 2; ++rotation) {
      const int before = roots();
      const auto held_before = held_keyids();
      ASSERT_EQ(run_tool({"--signing-keys", keys().string(), "--rotate-root"}), 0)
          << read_file(dir / "tool.log");
      // Exactly one root is added per rotation. In the third case two roots exist beforehand, so
      // the first rotation must write `3.root.json` and keep root 2 in the chain.
      ASSERT_EQ(roots(), before + 1);
      const auto held_after = held_keyids();
      // No key id held before a rotation may vanish after it.
      for (const std::string& keyid : held_before) EXPECT_TRUE(held_after.contains(keyid)) << keyid;
      expect_chain_walkable_and_its_keys_held(before + 1);
      // The last root's key is the one in root.key, ready for the next rotation.
      EXPECT_EQ(role_keyids(published_root(before + 1)["signed"], "root")[0],
                devserver::SigningKey::open(keys() / "root.key")->keyid());
    }
  }
}

TEST_F(DevserverSigning, ExportedTreeIsReadableByEveryoneAndTheKeysByTheirOwnerAlone) {
  // The file is ten bytes past `PATCH_INDEX_FROM`, so the export writes a patch index for it,
  // which is checked for below.
  write_file(dir / "game" / "data" / "pack.bin", std::string(PATCH_INDEX_FROM + 10, 'p'));
  std::vector<std::string> generate = args();
  generate.insert(generate.end(), {"--generate-lists", (dir / "out").string()});
  // The export's own umask says nothing about who may read a static site.
  const mode_t umask_before = ::umask(077);
  const int status = run_tool(generate);
  ::umask(umask_before);
  ASSERT_EQ(status, 0) << read_file(dir / "tool.log");

  std::map<std::string, unsigned> modes;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(dir / "out"))
    modes[entry.path().lexically_relative(dir / "out").string()] = permission_bits(entry.path());
  EXPECT_EQ(permission_bits(dir / "out"), 0755u);
  for (const char* name :
       {"client/manifest.json", "client/files/data/pack.bin", "client/runtime/linux/manifest.json",
        "metadata/1.root.json", "metadata/timestamp.json"})
    EXPECT_TRUE(modes.contains(name)) << name;
  EXPECT_TRUE(std::any_of(modes.begin(), modes.end(), [](const auto& named) {
    return named.first.find(".patch-index/") != std::string::npos;
  }));
  // Every entry of the export must be 0755 if it is a folder and 0644 if it is a file.
  for (const auto& [name, mode] : modes) {
    const bool folder = std::filesystem::is_directory(dir / "out" / name);
    EXPECT_EQ(mode, folder ? 0755u : 0644u) << name;
  }
  // The keys folder and its files stay owner-only even though the export beside it is
  // world-readable.
  EXPECT_EQ(permission_bits(keys()), 0700u);
  for (const auto& entry : std::filesystem::directory_iterator(keys())) {
    if (entry.is_regular_file()) {
      EXPECT_EQ(permission_bits(entry.path()), 0600u) << entry.path();
    }
  }
}

TEST(PublishedFolder, NeverListsTheKeysFolderInsideIt) {
  TempDir dir;
  std::filesystem::create_directories(dir / "game" / ".keys" / "roots");
  std::filesystem::create_directories(dir / "game" / "data");
  write_file(dir / "game" / "client.exe", "MZ");
  write_file(dir / "game" / "data" / "a.bin", "a");
  write_file(dir / "game" / ".keys" / "root.key", "private");
  write_file(dir / "game" / ".keys" / "roots" / "1.root.json", "{}");
  write_file(dir / "game" / ".keysake", "listed: only its name starts like the keys folder's");
  std::vector<std::string> warnings;
  // The keys folder is given through `data/..`, so it only matches `game/.keys` after the path is
  // normalized.
  devserver::PublishedFolder folder(
      dir / "game", dir / "game-digests.json", {},
      [&](const std::string& line) { warnings.push_back(line); },
      dir / "game" / "data" / ".." / ".keys");
  const auto list = folder.list();
  ASSERT_TRUE(list) << list.error();
  std::vector<std::string> listed;
  for (const auto& entry : (*list)["files"]) listed.push_back(entry["path"]);
  // The expected names are compared in this order. `.keys` and its files are absent, while
  // `.keysake` is listed even though its name starts with `.keys`.
  EXPECT_EQ(listed, (std::vector<std::string>{".keysake", "client.exe", "data/a.bin"}));
  // Skipping the keys folder produces exactly one warning, which names it.
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_NE(warnings[0].find(".keys: it holds the signing keys"), std::string::npos) << warnings[0];
}

TEST(MetadataPublisher, TimestampIsSignedAgainOnceHalfItsLifeIsSpent) {
  TempDir dir;
  using namespace std::chrono_literals;
  // The publisher takes a keys folder and a state folder.
  auto publisher = devserver::MetadataPublisher::open(dir / "keys", dir / "state");
  ASSERT_TRUE(publisher) << publisher.error();
  const devserver::Targets targets = {{"client/manifest.json", "{}\n"}};
  const auto start = devserver::Clock::now();
  // Returns -1 when `file` fails or yields no text. For the role `timestamp` it returns the
  // timestamp's own version; otherwise it returns the snapshot version recorded in the timestamp.
  auto version_at = [&](devserver::Clock::time_point when, const char* role) {
    const auto text = (*publisher)->file("timestamp.json", targets, when);
    if (!text || !*text) return -1;
    const json timestamp = json::parse(**text);
    if (std::string(role) == "timestamp") return timestamp["signed"]["version"].get<int>();
    return timestamp["signed"]["meta"]["snapshot.json"]["version"].get<int>();
  };
  // The first request signs timestamp version 1.
  ASSERT_EQ(version_at(start, "timestamp"), 1);
  struct Case {
    std::chrono::hours later;
    int timestamp;
    int snapshot;
  };
  // Asked again and again as the clock goes on: the timestamp (a day's life) is renewed
  // past its half, the snapshot (months) is left alone until its own half.
  const Case cases[] = {{1h, 1, 1},  {11h, 1, 1}, {13h, 2, 1},
                        {24h, 2, 1}, {26h, 3, 1}, {24h * 46, 4, 2}};
  // The cases are asked in order against one publisher, so each renewal moves the point from which
  // the next half-life is measured. At 13h the timestamp passes half its day and becomes 2. At 24h
  // only 11h have passed since then, so it stays 2. At 26h it is 13h past and becomes 3. At 46
  // days both the timestamp and the snapshot are renewed.
  for (const Case& c : cases) {
    EXPECT_EQ(version_at(start + c.later, "timestamp"), c.timestamp) << c.later.count() << " h";
    EXPECT_EQ(version_at(start + c.later, "snapshot"), c.snapshot) << c.later.count() << " h";
  }
}

}  // namespace
}  // namespace ember::test
