// The edges around the signature check, through the whole pipeline: a launcher whose
// addresses a carried root names never plays unsigned from another address, finds its
// root however the address is spelled, keeps one trusted state per release whatever
// address it uses, runs nothing the signed lists do not name, and mends a trusted state
// that was damaged on this machine.

#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <nlohmann/json.hpp>

#include "net/server_paths.h"
#include "play/carried_roots.h"
#include "play/phase_log.h"
#include "play_fixture.h"
#include "signed_metadata.h"
#include "store/launcher_log.h"
#include "store/server_candidates.h"

namespace ember {
namespace {

using devserver::Clock;
using nlohmann::json;

// Every regular file under `root`, by its path below it.
std::vector<std::string> files_under(const fs::path& root) {
  std::vector<std::string> found;
  std::error_code error;
  if (!fs::exists(root, error)) return found;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    if (entry.is_regular_file()) found.push_back(entry.path().lexically_relative(root).string());
  }
  std::sort(found.begin(), found.end());
  return found;
}

class SignedEdgesTest : public PlayFixture {
 protected:
  // A server that signs its lists with keys of the test's own, and the root it began with.
  std::unique_ptr<FakeGameServer> signing_server(const fs::path& runtime) {
    FakeGameServer::Options options;
    options.signing_keys = dir_ / "keys";
    auto server = std::make_unique<FakeGameServer>(game_source(), runtime, options);
    server->add_account("alice", "secret1");
    root_ = **server->service().publisher()->file(
        "1.root.json", *server->service().current_targets(), Clock::now());
    return server;
  }

  PlayJob trusting(std::vector<std::string> servers, std::vector<std::string> root_names,
                   const RecordingReporter& recorder) {
    PlayJob play = job(std::move(servers), recorder);
    play.carried_roots = std::vector<CarriedRoot>{{std::move(root_names), root_}};
    return play;
  }

  void stop_games() {
    for (pid_t group : started_games_) kill(-group, SIGKILL);
    started_games_.clear();
  }

  std::string root_;
};

// A host that makes the named address fail must not get the Play at an address no root
// names: not a single request goes there, and the launcher log says why.
TEST_F(SignedEdgesTest, AnAddressNoRootNamesIsRefusedOnceAnyIsNamed) {
  auto server = signing_server(runtime_source());
  const std::string named = test::unreachable_url();
  struct Case {
    const char* name;
    std::vector<std::string> servers;     // what the Play tries
    std::vector<std::string> candidates;  // every address of the launcher
  };
  const Case cases[] = {
      {"the named address fails, the next is tried", {named, server->url()}, {}},
      {"the probe chose the unnamed address", {server->url()}, {named, server->url()}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RecordingReporter recorder;
    PlayJob play = trusting(c.servers, {named}, recorder);
    play.candidates = c.candidates;
    start_launcher_log(*recorder.state, dir_ / c.name);
    run(play);
    launcher_log().close();
    EXPECT_EQ(failure(recorder),
              "Cannot reach the server. Check your internet connection, or the server may be "
              "offline.");
    EXPECT_NE(test::read_file(dir_ / c.name / "launcher.log")
                  .find("signed release: The launcher does not play from " + server->url() +
                        ": the signed releases it carries do not name that address."),
              std::string::npos);
    EXPECT_TRUE(server->requests().empty());
    EXPECT_FALSE(fs::exists(data() / "game"));
    EXPECT_TRUE(started_games_.empty());
  }
}

// The probe met the named address down for a moment and chose another: the Play goes to
// the named one, signed.
TEST_F(SignedEdgesTest, AProbeThatChoseAnUnnamedAddressGivesWayToTheNamedOne) {
  auto server = signing_server(runtime_source());
  const std::string other = test::unreachable_url();
  RecordingReporter recorder;
  PlayJob play = trusting({other}, {server->url()}, recorder);
  play.candidates = {server->url(), other};
  run(play);
  EXPECT_TRUE(last(recorder).is<Phase::Started>()) << failure(recorder);
  EXPECT_EQ(files_under(data() / "trust").size(), 4u);
}

// A launcher no root speaks of plays an address unsigned, as before.
TEST_F(SignedEdgesTest, AnAddressOfALauncherNoRootNamesPlaysUnsigned) {
  auto server = signing_server(runtime_source());
  RecordingReporter recorder;
  run(trusting({server->url()}, {"https://elsewhere.example.net"}, recorder));
  EXPECT_TRUE(last(recorder).is<Phase::Started>()) << failure(recorder);
  EXPECT_FALSE(fs::exists(data() / "trust"));
}

// Spellings of one address are one address; neighbours that only look alike are not.
TEST(ServerAddressKeyTest, SpellingsOfOneAddressAreOne) {
  struct Case {
    const char* a;
    const char* b;
    bool same;
  };
  const Case cases[] = {
      {"https://play.example.net", "https://play.example.net:443", true},
      {"https://play.example.net", "https://Play.Example.NET", true},
      {"https://play.example.net", "https://play.example.net.", true},
      {"https://play.example.net", "https://play.example.net/.", true},
      {"https://play.example.net", "https://play.example.net/", true},
      {"https://play.example.net", "HTTPS://play.example.net", true},
      {"https://play.example.net/api", "https://play.example.net//api/", true},
      {"https://play.example.net/api", "https://play.example.net/./api", true},
      {"http://127.0.0.1:8080", " http://127.0.0.1:8080/ ", true},
      {"http://localhost", "http://LOCALHOST:80", true},
      {"https://play.example.net", "https://play.example.net:8443", false},
      {"https://127.0.0.1", "http://127.0.0.1", false},
      {"https://play.example.net", "https://play.example.net.evil.example", false},
      {"https://play.example.net/api", "https://play.example.net/API", false},
      {"https://play.example.net", "https://203.0.113.40", false},
  };
  for (const auto& c : cases) {
    const auto a = server_address_key(c.a);
    const auto b = server_address_key(c.b);
    ASSERT_TRUE(a && b) << c.a << " / " << c.b;
    EXPECT_EQ(*a == *b, c.same) << c.a << " / " << c.b << ": " << *a << " / " << *b;
  }
  for (const char* refused : {"ftp://play.example.net", "http://play.example.net",
                              "https://alice:pw@play.example.net", "play.example.net", ""})
    EXPECT_FALSE(server_address_key(refused)) << refused;
}

TEST_F(SignedEdgesTest, TheRootIsFoundHoweverTheAddressIsSpelled) {
  auto server = signing_server(runtime_source());
  // The server's own address, "http://127.0.0.1:PORT", written other ways.
  const std::string url = server->url();
  const std::string rest = url.substr(url.find(':'));
  std::string upper_scheme = url.substr(0, url.find(':'));
  std::transform(upper_scheme.begin(), upper_scheme.end(), upper_scheme.begin(), ::toupper);
  for (const std::string& spelling : {upper_scheme + rest + "/.", url + "//", " " + url + "/ "}) {
    SCOPED_TRACE(spelling);
    RecordingReporter recorder;
    run(trusting({server->url()}, {spelling}, recorder));
    EXPECT_TRUE(last(recorder).is<Phase::Started>()) << failure(recorder);
    // The lists went through the signed release: its trusted state is there.
    EXPECT_EQ(files_under(data() / "trust").size(), 4u);
    stop_games();
  }
}

// The trusted state belongs to the release: a rollback offered at the second address of
// one release is refused as at the first.
TEST_F(SignedEdgesTest, TwoAddressesOfOneReleaseShareOneTrustedState) {
  auto server = signing_server(runtime_source());
  const std::vector<std::string> both = {server->url(), server->localhost_url()};
  RecordingReporter first;
  run(trusting({server->url()}, both, first));
  ASSERT_TRUE(last(first).is<Phase::Started>()) << failure(first);
  stop_games();

  // The timestamp the launcher saw, offered again after a newer one was trusted.
  const std::string old_timestamp = **server->service().publisher()->file(
      "timestamp.json", *server->service().current_targets(), Clock::now());
  test::write_file(game_source() / "data/lang/de.txt", "hallo");
  RecordingReporter second;
  run(trusting({server->url()}, both, second));
  ASSERT_TRUE(last(second).is<Phase::Started>()) << failure(second);
  stop_games();

  server->answer(std::string(server_paths::METADATA_FOLDER) + "/timestamp.json", old_timestamp);
  RecordingReporter through_other;
  run(trusting({server->localhost_url()}, both, through_other));
  EXPECT_NE(failure(through_other).find("timestamp is older than the one this launcher already"),
            std::string::npos)
      << failure(through_other);
  EXPECT_EQ(files_under(data() / "trust").size(), 4u)
      << ::testing::PrintToString(files_under(data() / "trust"));
}

// A state an earlier launcher kept under another folder name (it kept one per address)
// is taken over: the timestamp it trusted stays the floor after the upgrade.
TEST_F(SignedEdgesTest, AStateKeptByAnEarlierLauncherStaysTheFloor) {
  auto server = signing_server(runtime_source());
  const std::string old_timestamp = **server->service().publisher()->file(
      "timestamp.json", *server->service().current_targets(), Clock::now());
  test::write_file(game_source() / "data/lang/de.txt", "hallo");
  RecordingReporter first;
  run(trusting({server->url()}, {server->url()}, first));
  ASSERT_TRUE(last(first).is<Phase::Started>()) << failure(first);
  stop_games();
  const auto states = files_under(data() / "trust");
  ASSERT_EQ(states.size(), 4u);
  fs::rename(data() / "trust" / fs::path(states.front()).parent_path(),
             data() / "trust" / "0123456789abcdef");

  server->answer(std::string(server_paths::METADATA_FOLDER) + "/timestamp.json", old_timestamp);
  RecordingReporter upgraded;
  run(trusting({server->url()}, {server->url()}, upgraded));
  EXPECT_NE(failure(upgraded).find("timestamp is older than the one this launcher already"),
            std::string::npos)
      << failure(upgraded);
}

// After a Play of unsigned lists, a signed one starts the game with only what the signed
// lists name: no earlier d3d9.dll or dxvk.conf, no planted library; what was moved aside
// is kept.
TEST_F(SignedEdgesTest, WhatTheSignedListsDoNotNameDoesNotRun) {
  {
    FakeGameServer unsigned_server(game_source(), runtime_source());
    unsigned_server.add_account("alice", "secret1");
    RecordingReporter recorder;
    run(job({unsigned_server.url()}, recorder));
    ASSERT_TRUE(last(recorder).is<Phase::Started>()) << failure(recorder);
    stop_games();
  }
  ASSERT_TRUE(fs::exists(data() / "game/d3d9.dll"));
  test::write_file(data() / "game/wsock32.dll", "planted");
  test::write_file(data() / "game/bin/Helper.EXE", "planted");
  test::write_file(data() / "game/dinput8", "planted");
  test::write_file(data() / "game/notes.txt", "the player's own");

  // The signed runtime names Wine alone: no DXVK.
  const fs::path signed_runtime = dir_ / "signed-runtime";
  fs::create_directories(signed_runtime);
  fs::copy_file(runtime_source() / "wine-9.0-x86_64.tar.zst",
                signed_runtime / "wine-9.0-x86_64.tar.zst");
  auto server = signing_server(signed_runtime);
  RecordingReporter recorder;
  run(trusting({server->url()}, {server->url()}, recorder));
  ASSERT_TRUE(last(recorder).is<Phase::Started>()) << failure(recorder);

  for (const char* gone : {"game/d3d9.dll", "game/wsock32.dll", "game/bin/Helper.EXE",
                           "game/dinput8", "runtime/dl/d3d9.dll", "runtime/dl/dxvk.conf"})
    EXPECT_FALSE(fs::exists(data() / gone)) << gone;
  EXPECT_EQ(test::read_file(data() / "game/notes.txt"), "the player's own");
  EXPECT_TRUE(fs::exists(data() / "game/vyr_client.exe"));

  const auto moved = files_under(data() / "set-aside");
  ASSERT_EQ(moved.size(), 4u) << ::testing::PrintToString(moved);
  for (const char* name : {"d3d9.dll", "wsock32.dll", "bin/Helper.EXE", "dinput8"}) {
    EXPECT_TRUE(std::any_of(moved.begin(), moved.end(), [&](const std::string& path) {
      return path.ends_with(name);
    })) << name;
  }
  const std::string log = wait_for_game_log();
  EXPECT_EQ(log.find("DXVK_CONFIG_FILE"), std::string::npos) << log;
}

// Damage on this machine is mended from the carried root, not blamed on the server.
TEST_F(SignedEdgesTest, ADamagedTrustedStateIsMendedFromTheCarriedRoot) {
  auto server = signing_server(runtime_source());
  struct Case {
    const char* name;
    std::function<void(const fs::path& state)> damage;
  };
  const Case cases[] = {
      {"root.json emptied",
       [](const fs::path& state) { test::write_file(state / "root.json", ""); }},
      {"root.json signed by no one",
       [](const fs::path& state) {
         json root = json::parse(test::read_file(state / "root.json"));
         root["signatures"] = json::array();
         test::write_file(state / "root.json", root.dump());
       }},
      {"root.json a folder",
       [](const fs::path& state) {
         fs::remove(state / "root.json");
         fs::create_directories(state / "root.json/x");
       }},
      {"timestamp.json a folder",
       [](const fs::path& state) {
         fs::remove(state / "timestamp.json");
         fs::create_directories(state / "timestamp.json/x");
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(data() / "trust");
    RecordingReporter first;
    run(trusting({server->url()}, {server->url()}, first));
    ASSERT_TRUE(last(first).is<Phase::Started>()) << failure(first);
    stop_games();
    const auto states = files_under(data() / "trust");
    ASSERT_FALSE(states.empty());
    const fs::path state = data() / "trust" / fs::path(states.front()).parent_path();
    c.damage(state);

    RecordingReporter mended;
    run(trusting({server->url()}, {server->url()}, mended));
    EXPECT_TRUE(last(mended).is<Phase::Started>()) << failure(mended);
    stop_games();
    EXPECT_TRUE(fs::is_regular_file(state / "root.json"));
    RecordingReporter next;
    run(trusting({server->url()}, {server->url()}, next));
    EXPECT_TRUE(last(next).is<Phase::Started>()) << failure(next);
    stop_games();
  }
}

// Only the built-in root may be empty: an installed file is there to name one.
TEST_F(SignedEdgesTest, AnEmptyInstalledRootStopsThePlayNamingTheFile) {
  const fs::path beside = dir_ / "bin";
  for (const char* text : {"", "  \n", "{\"servers\": [\"https://a.example\"], \"servers\": []}"}) {
    SCOPED_TRACE(text);
    test::write_file(beside / TRUSTED_ROOT_FILE, text);
    const auto roots = carried_roots(beside);
    ASSERT_FALSE(roots);
    EXPECT_NE(roots.error().find((beside / TRUSTED_ROOT_FILE).string()), std::string::npos)
        << roots.error();
  }
}

}  // namespace
}  // namespace ember
