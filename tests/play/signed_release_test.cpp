// Play against a game server that signs its lists, through the whole launcher: each
// way a release can be forged, replayed, frozen or cut off is refused with a sentence
// naming what failed, before anything is written or started; a root rotated the right
// way is followed. A launcher that carries no root for the server plays as before.

#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <ctime>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>

#include "digest.h"
#include "net/server_paths.h"
#include "play_fixture.h"
#include "root_chain.h"
#include "signed_metadata.h"

namespace ember {
namespace {

using devserver::Clock;
using devserver::Targets;
using nlohmann::json;

// Dropping the first character of each list's server path gives the name the list has inside
// Targets. lists().at(GAME_TARGET) depends on that key, and the refusal sentences quote it.
const std::string GAME_TARGET = std::string(server_paths::GAME_LIST).substr(1);
const std::string RUNTIME_TARGET = std::string(server_paths::RUNTIME_LIST).substr(1);

// Every file under `root` by its path, with its bytes.
std::map<std::string, std::string> tree(const fs::path& root) {
  // Keys are paths relative to `root`, and std::map keeps them sorted, so two trees compare equal
  // with == exactly when the same files hold the same bytes. A missing root gives an empty map
  // rather than an exception, since the error_code overload of exists does not throw.
  std::map<std::string, std::string> files;
  std::error_code error;
  if (!fs::exists(root, error)) return files;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    if (entry.is_regular_file())
      files[entry.path().lexically_relative(root).string()] = test::read_file(entry.path());
  }
  return files;
}

// The server's release as it stands, and the signing of releases it never made.
class Forger {
 public:
  // Keeps a reference to the server, so the Forger must not outlive it. The keys folder must be
  // the one the server signs with, so that what is forged verifies under the same root.
  Forger(FakeGameServer& game_server, fs::path keys_folder)
      : server(game_server), keys_dir(std::move(keys_folder)) {}

  // Reopens the keys folder on each call, so after rotate_root it returns the new root key. The
  // rotation case depends on this.
  devserver::RoleKeys keys() const { return *devserver::open_role_keys(keys_dir); }
  Targets lists() const { return *server.service().current_targets(); }

  // The versions and texts the server publishes now.
  struct Current {
    std::uint64_t snapshot_version = 0;
    std::string snapshot;
    std::uint64_t targets_version = 0;
    std::string targets;
  };
  // Walks the chain as the launcher does. timestamp.json names a snapshot version N,
  // "N.snapshot.json" names a targets version M, and "M.targets.json" is read. For example, a
  // timestamp naming snapshot 3 leads to 3.snapshot.json.
  Current current() const {
    auto* publisher = server.service().publisher();
    const Targets targets = lists();
    // Dereferences twice without checking, so any file the publisher cannot make ends the test
    // there.
    const auto file = [&](const std::string& name) {
      return **publisher->file(name, targets, Clock::now());
    };
    Current now;
    const json timestamp = json::parse(file("timestamp.json"));
    now.snapshot_version = timestamp["signed"]["meta"]["snapshot.json"]["version"];
    now.snapshot = file(std::to_string(now.snapshot_version) + ".snapshot.json");
    now.targets_version = json::parse(now.snapshot)["signed"]["meta"]["targets.json"]["version"];
    now.targets = file(std::to_string(now.targets_version) + ".targets.json");
    return now;
  }

  static std::string sign(const json& signed_part,
                          const std::vector<const devserver::SigningKey*>& by) {
    return devserver::metadata_text(*devserver::sign_metadata(signed_part, by));
  }
  // Thirty days ahead (24 * 30 hours), so forged files never expire during a test; only the expiry
  // cases pass their own time.
  static Clock::time_point later() { return Clock::now() + std::chrono::hours(24 * 30); }

  // Signed by the targets key alone, at any version and over any lists, including lists the server
  // never published.
  std::string targets(std::uint64_t version, const Targets& lists) const {
    const auto k = keys();
    return sign(devserver::targets_signed(version, later(), lists), {&k.targets});
  }
  // The snapshot records targets_version and the exact targets text it is given. Serving different
  // targets bytes later breaks the match the launcher checks.
  std::string snapshot(std::uint64_t version, std::uint64_t targets_version,
                       const std::string& targets_text) const {
    const auto k = keys();
    return sign(devserver::snapshot_signed(version, later(), targets_version, targets_text),
                {&k.snapshot});
  }
  // The default expiry is later(). A time already past gives a frozen release that only the expiry
  // check should refuse.
  std::string timestamp(std::uint64_t version, std::uint64_t snapshot_version,
                        const std::string& snapshot_text,
                        Clock::time_point expires = later()) const {
    const auto k = keys();
    return sign(devserver::timestamp_signed(version, expires, snapshot_version, snapshot_text),
                {&k.timestamp});
  }

  // Served at /metadata/<name> from now on, or taken away.
  void publish(const std::string& name, std::optional<std::string> text) {
    server.answer(std::string(server_paths::METADATA_FOLDER) + "/" + name, std::move(text));
  }
  // Targets, snapshot and timestamp at `version` over the lists as they are.
  void release(std::uint64_t version, const std::string& targets_text) {
    // One version for all three files. For example, release(100, t) publishes 100.targets.json,
    // then 100.snapshot.json naming targets 100, then timestamp.json naming snapshot 100. The
    // snapshot text must exist before the timestamp over it is signed.
    const std::string snapshot_text = snapshot(version, version, targets_text);
    publish(std::to_string(version) + ".targets.json", targets_text);
    publish(std::to_string(version) + ".snapshot.json", snapshot_text);
    publish("timestamp.json", timestamp(version, version, snapshot_text));
  }

  // Both fields are public because cases answer server paths directly and rotate keys in the
  // folder.
  FakeGameServer& server;
  fs::path keys_dir;
};

// Far above any version the server signed in a test.
constexpr std::uint64_t AHEAD = 100;

// `tamper` runs on the server after a first trusted Play and before the second one, which is
// checked.
struct ReleaseCase {
  const char* name;
  std::function<void(Forger&)> tamper;
  // A piece of the refusal's sentence; empty: the Play goes through.
  std::string refusal;
};

// Printing the row by its name keeps test output readable, since the std::function member has no
// printer of its own.
void PrintTo(const ReleaseCase& c, std::ostream* out) { *out << c.name; }

// The first row forges nothing: the server signs the new file itself, and the second Play must
// install it.
const ReleaseCase RELEASE_CASES[] = {
    {"a new file published and signed", [](Forger&) {}, ""},
    {"the files list changed on the server without signing",
     [](Forger& forger) {
       // Appends an entry and serves the list straight at its path, outside the signed release, so
       // its bytes no longer match the signed length and hashes.
       json list = json::parse(forger.lists().at(GAME_TARGET));
       list["files"].push_back(
           {{"path", "evil.dll"}, {"size", 4}, {"sha256", test::sha256_hex("evil")}});
       forger.server.answer(server_paths::GAME_LIST, list.dump(2) + "\n");
     },
     "\"client/manifest.json\" does not match its signed length and hashes"},
    {"the runtime list swapped for another signed target's bytes",
     [](Forger& forger) {
       // Both lists are signed, but the runtime name now answers with the game list's bytes, so it
       // is the match between name and bytes that fails.
       forger.server.answer(server_paths::RUNTIME_LIST, forger.lists().at(GAME_TARGET));
     },
     "\"client/runtime/linux/manifest.json\" does not match its signed length and hashes"},
    {"an older signed timestamp",
     [](Forger& forger) {
       // Version 1 is below the trusted timestamp, because a release was published before the
       // first Play.
       const auto now = forger.current();
       forger.publish("timestamp.json", forger.timestamp(1, now.snapshot_version, now.snapshot));
     },
     "timestamp is older than the one this launcher already trusts"},
    {"an older signed snapshot",
     [](Forger& forger) {
       const auto now = forger.current();
       // The timestamp at AHEAD is fresh and passes. Only the snapshot it names, version 1, goes
       // back.
       const std::string old = forger.snapshot(1, now.targets_version, now.targets);
       forger.publish("1.snapshot.json", old);
       forger.publish("timestamp.json", forger.timestamp(AHEAD, 1, old));
     },
     "an older version than the trusted one (version 1, trusted"},
    {"older signed targets",
     [](Forger& forger) {
       // Timestamp and snapshot are both at AHEAD, and the snapshot points to targets version 1,
       // so only the targets go back.
       const std::string old = forger.targets(1, forger.lists());
       const std::string snapshot = forger.snapshot(AHEAD, 1, old);
       forger.publish("1.targets.json", old);
       forger.publish(std::to_string(AHEAD) + ".snapshot.json", snapshot);
       forger.publish("timestamp.json", forger.timestamp(AHEAD, AHEAD, snapshot));
     },
     "older"},
    {"an expired timestamp (a frozen release)",
     [](Forger& forger) {
       // The version is AHEAD, so the rollback check passes and only the expiry, 48 hours ago, can
       // refuse it.
       const auto now = forger.current();
       forger.publish("timestamp.json", forger.timestamp(AHEAD, now.snapshot_version, now.snapshot,
                                                         Clock::now() - std::chrono::hours(48)));
     },
     "timestamp expired on "},
    {"a snapshot and targets that do not belong together",
     [](Forger& forger) {
       // `other` differs from the real lists only by one trailing space in the runtime list.
       // release() signs a snapshot over `listed`. Publishing afterwards overwrites
       // AHEAD.targets.json with targets over `other`, so the targets no longer match the
       // snapshot.
       Targets other = forger.lists();
       other[RUNTIME_TARGET] += " ";
       const std::string listed = forger.targets(AHEAD, forger.lists());
       forger.release(AHEAD, listed);
       forger.publish(std::to_string(AHEAD) + ".targets.json", forger.targets(AHEAD, other));
     },
     "targets are not the file of the length and hashes the signed snapshot gives"},
    {"metadata past its bound (endless data)",
     [](Forger& forger) {
       const auto now = forger.current();
       // 4 << 20 is 4,194,304 spaces appended after the signed text, which pushes the file past
       // the launcher's size bound.
       forger.publish(
           "timestamp.json",
           forger.timestamp(AHEAD, now.snapshot_version, now.snapshot) + std::string(4 << 20, ' '));
     },
     "timestamp.json is longer than"},
    {"targets signed by fewer keys than their threshold",
     [](Forger& forger) {
       // Root 2 is signed by the current root key and requires 2 of {targets, extra} for targets.
       // The release that follows signs targets with the targets key alone, giving 1 of 2.
       const auto keys = forger.keys();
       const auto extra = *devserver::SigningKey::generate();
       auto roles = devserver::single_key_roles(keys);
       roles["targets"] = {{&keys.targets, &extra}, 2};
       forger.publish("2.root.json", Forger::sign(devserver::root_signed(2, Forger::later(), roles),
                                                  {&keys.root}));
       forger.release(AHEAD, forger.targets(AHEAD, forger.lists()));
     },
     "targets are signed by 1 of the 2 keys they need"},
    {"the metadata removed from the server",
     [](Forger& forger) { forger.publish("timestamp.json", std::nullopt); },
     "The server offers no signed metadata."},
    {"a new root signed by the old root key alone",
     [](Forger& forger) {
       // The new root names a fresh root key but is signed only by the old one. A new root must
       // also meet its own threshold, which gives 0 of 1.
       const auto keys = forger.keys();
       auto next = keys;
       next.root = *devserver::SigningKey::generate();
       forger.publish("2.root.json",
                      Forger::sign(devserver::root_signed(2, Forger::later(),
                                                          devserver::single_key_roles(next)),
                                   {&keys.root}));
     },
     "root is signed by 0 of the 1 key it needs"},
    {"a root rotated with the old and the new key, then one signed by the new key alone",
     [](Forger& forger) {
       // ASSERT_TRUE works inside the lambda because it returns void. After rotating, root 3 is
       // signed by the new key alone, and the Play must follow the chain and go through.
       ASSERT_TRUE(devserver::rotate_root(forger.keys_dir, Clock::now()));
       const auto keys = forger.keys();  // root.key is the new one now
       forger.publish("3.root.json",
                      Forger::sign(devserver::root_signed(3, Forger::later(),
                                                          devserver::single_key_roles(keys)),
                                   {&keys.root}));
     },
     ""},
};

class SignedReleaseTest : public PlayFixture, public ::testing::WithParamInterface<ReleaseCase> {
 protected:
  // The carried root names only `root_server`, holding the version 1 root captured before the
  // first Play.
  PlayJob trusting_job(const FakeGameServer& server, const RecordingReporter& recorder,
                       const std::string& root_server) {
    PlayJob play = job({server.url()}, recorder);
    play.carried_roots = std::vector<CarriedRoot>{{{root_server}, first_root_}};
    return play;
  }

  // Stops the games a Play started, so nothing they do touches the folders compared.
  void stop_games() {
    // A negative pid sends the signal to the whole process group, and clearing the list keeps
    // later checks from seeing games that were already stopped.
    for (pid_t group : started_games_) kill(-group, SIGKILL);
    started_games_.clear();
  }

  // The same folder is given to the server and to the Forger, so both sign with one set of keys.
  fs::path keys() const { return dir_ / "keys"; }
  std::string first_root_;
};

// A first trusted Play installs and records trust. A new file then appears on the server and the
// row tampers. A refused second Play must leave the game and runtime folders byte for byte as they
// were and start nothing.
TEST_P(SignedReleaseTest, RefusedReleasesLeaveEverythingAsItWasAndStartNothing) {
  const ReleaseCase& c = GetParam();
  FakeGameServer::Options options;
  options.signing_keys = keys();
  FakeGameServer server(game_source(), runtime_source(), options);
  server.add_account("alice", "secret1");
  Forger forger(server, keys());
  // A release signed before any launcher looked, so the first one trusted is not the
  // first version and an older one can be offered.
  ASSERT_TRUE(*server.service().publisher()->file("timestamp.json", {{"x", "y"}}, Clock::now()));
  // The version 1 root becomes the carried root, so later roots must chain from it.
  first_root_ = **server.service().publisher()->file("1.root.json", forger.lists(), Clock::now());

  {
    RecordingReporter recorder;
    run(trusting_job(server, recorder, server.url()));
    ASSERT_TRUE(last(recorder).is<Phase::Started>()) << failure(recorder);
  }
  // Games are stopped before the trees are read, so nothing they write changes the comparison.
  stop_games();
  const auto game_before = tree(data() / "game");
  const auto runtime_before = tree(data() / "runtime");
  // The state file shows the first Play finished installing, so there is a real baseline to
  // compare against.
  ASSERT_TRUE(game_before.count(".launcher-state.json"));

  // Something new to install, so a Play that went through would change the folder.
  test::write_file(game_source() / "data/lang/de.txt", "hallo");
  c.tamper(forger);
  RecordingReporter recorder;
  const std::string err = run(trusting_job(server, recorder, server.url()));

  // When a Play goes through, the new file being installed shows that the second Play used the new
  // lists.
  if (c.refusal.empty()) {
    ASSERT_TRUE(last(recorder).is<Phase::Started>()) << failure(recorder);
    EXPECT_EQ(test::read_file(data() / "game/data/lang/de.txt"), "hallo");
    return;
  }
  // A refusal must name what failed, start no game, never reach downloading, and change no file in
  // either folder.
  EXPECT_NE(failure(recorder).find(c.refusal), std::string::npos) << failure(recorder);
  EXPECT_TRUE(started_games_.empty()) << err;
  EXPECT_FALSE(saw_downloading(recorder));
  EXPECT_EQ(tree(data() / "game"), game_before);
  EXPECT_EQ(tree(data() / "runtime"), runtime_before);
}

// Keeps only letters and digits, so "an older signed timestamp" becomes "anoldersignedtimestamp".
// Row names must stay distinct after stripping.
INSTANTIATE_TEST_SUITE_P(Releases, SignedReleaseTest, ::testing::ValuesIn(RELEASE_CASES),
                         [](const ::testing::TestParamInfo<ReleaseCase>& row) {
                           std::string name;
                           for (char ch : std::string(row.param.name))
                             if (std::isalnum(static_cast<unsigned char>(ch))) name += ch;
                           return name;
                         });

using CarriedRootTest = PlayFixture;

// The expiry in the refusal is the timestamp's own, to the minute.
TEST_F(CarriedRootTest, ExpiredTimestampSaysSinceWhen) {
  FakeGameServer::Options options;
  options.signing_keys = dir_ / "keys";
  FakeGameServer server(game_source(), runtime_source(), options);
  server.add_account("alice", "secret1");
  Forger forger(server, dir_ / "keys");
  const std::string root =
      **server.service().publisher()->file("1.root.json", forger.lists(), Clock::now());
  const auto now = forger.current();
  // Three days ago, in whole seconds, so converting through from_time_t loses nothing and the
  // minute printed below is the timestamp's own.
  const std::time_t expired = std::time(nullptr) - 3 * 24 * 3600;
  forger.publish("timestamp.json", forger.timestamp(AHEAD, now.snapshot_version, now.snapshot,
                                                    Clock::from_time_t(expired)));
  RecordingReporter recorder;
  PlayJob play = job({server.url()}, recorder);
  play.carried_roots = std::vector<CarriedRoot>{{{server.url()}, root}};
  run(play);
  std::tm utc{};
  // Formatted in UTC with the same pattern the refusal is expected to use, so the two match to the
  // minute.
  gmtime_r(&expired, &utc);
  char when[40];
  std::strftime(when, sizeof when, "%Y-%m-%d at %H:%M UTC", &utc);
  EXPECT_NE(failure(recorder).find(std::string("expired on ") + when), std::string::npos)
      << failure(recorder);
  // This is the first Play on the machine, so a refusal leaves neither the game folder nor the
  // runtime download folder.
  EXPECT_FALSE(fs::exists(data() / "game"));
  EXPECT_FALSE(fs::exists(data() / "runtime" / "dl"));
}

// A root belongs to the addresses it names: for any other server the lists are taken
// unsigned, and no metadata is asked for.
TEST_F(CarriedRootTest, ARootForAnotherAddressLeavesThePlayAsBefore) {
  FakeGameServer server(game_source(), runtime_source());
  server.add_account("alice", "secret1");
  RecordingReporter recorder;
  PlayJob play = job({server.url()}, recorder);
  // The root is a stub with no signatures. It is never checked because its address is not this
  // server's.
  play.carried_roots =
      std::vector<CarriedRoot>{{{"https://elsewhere.example.net"}, R"({"signed": {}})"}};
  run(play);
  ASSERT_TRUE(last(recorder).is<Phase::Started>()) << failure(recorder);
  // No request under the metadata folder shows the lists were taken unsigned, not checked and then
  // let through.
  EXPECT_TRUE(server.requests_under(server_paths::METADATA_FOLDER).empty());
}

// A carried root that is there but cannot be read refuses the Play rather than letting
// the lists through unsigned.
TEST_F(CarriedRootTest, AnUnreadableInstalledRootRefusesRatherThanDowngrades) {
  const struct {
    const char* text;
    const char* why;
  } cases[] = {{"{", "is not JSON"},
               {"[]", "not a JSON object"},
               {R"({"servers": ["https://a.example"], "servers": [], "root": {}})", "repeated key"},
               {R"({"root": {}})", "names no server address"},
               {R"({"servers": ["ftp://x"], "root": {}})", "is not one"},
               {R"({"servers": ["https://a.example"]})", "holds no root"}};
  for (const auto& c : cases) {
    const auto read = read_carried_root(c.text);
    ASSERT_FALSE(read) << c.text;
    EXPECT_NE(read.error().find(c.why), std::string::npos) << read.error();
  }
  // Text that is only white space is not an error; the read succeeds with no root in it.
  EXPECT_FALSE(*read_carried_root("  \n"));
  const fs::path beside = dir_ / "bin";
  // The same damage in an installed file makes carried_roots fail as a whole instead of skipping
  // the file.
  test::write_file(beside / TRUSTED_ROOT_FILE, "{");
  EXPECT_FALSE(carried_roots(beside));
}

// The installed root is found beside the executable and belongs to the addresses it
// names, written as server.txt would be (a trailing "/", white space).
TEST_F(CarriedRootTest, AnInstalledRootBelongsToTheAddressesItNames) {
  const fs::path beside = dir_ / "bin";
  test::write_file(beside / TRUSTED_ROOT_FILE,
                   R"({"servers": [" http://127.0.0.1:8787/ ", "https://play.example.net"],)"
                   R"( "root": {"signed": {"version": 1}}})");
  auto roots = carried_roots(beside);
  ASSERT_TRUE(roots) << roots.error();
  const struct {
    const char* server;
    bool carried;
  } cases[] = {{"http://127.0.0.1:8787", true},
               {"https://play.example.net/", true},
               {"http://127.0.0.1:8788", false},
               {"https://play.example.net.evil.example", false}};
  for (const auto& c : cases) {
    // Matching ignores the trailing "/" and surrounding white space written in the file, but a
    // different port or a longer host name is not a match.
    const auto root = root_for_server(*roots, c.server);
    EXPECT_EQ(root.has_value(), c.carried) << c.server;
    if (root) {
      EXPECT_EQ(nlohmann::json::parse(*root)["signed"]["version"], 1) << c.server;
    }
  }
  // Without the file only the built-in root is carried, and this tree builds in none.
  auto none = carried_roots(dir_ / "elsewhere");
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->empty());
}

}  // namespace
}  // namespace ember
