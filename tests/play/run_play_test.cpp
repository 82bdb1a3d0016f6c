// The whole play pipeline without a window: a real loopback game server, real files
// in temporary folders, the stand-in Wine runtime and a real detached game process.

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <thread>

#include "base/process.h"
#include "play_fixture.h"

namespace ember {
namespace {
using RunPlayTest = PlayFixture;

// The first Play on an empty data folder runs every step against the loopback server. The test
// then checks what the window heard, how the detached game process was started, and what landed on
// disk.
TEST_F(RunPlayTest, FirstPlayInstallsEverythingAndStartsTheGameDetached) {
  FakeGameServer server(game_source(), runtime_source());
  server.add_account("alice", "secret1");
  RecordingReporter recorder;

  const std::string err = run(job({server.url()}, recorder));

  ASSERT_TRUE(last(recorder).is<Phase::Started>()) << failure(recorder);
  const auto texts = busy_texts(recorder);
  const std::vector<std::string> expected_order = {
      "Checking the game files...", "Checking the Windows runtime...",
      "Unpacking the Windows runtime...", "Starting the game...",
      "Setting up Windows compatibility (first start only, about a minute)..."};
  // Each search starts where the previous text was found, so the texts must come in this order but
  // other texts may sit between them. If one is missing, `at` stays at the end and every later
  // search fails too.
  auto at = texts.begin();
  for (const auto& want : expected_order) {
    at = std::find(at, texts.end(), want);
    EXPECT_NE(at, texts.end()) << "missing or out of order: " << want;
  }
  EXPECT_TRUE(saw_downloading(recorder));
  // Exactly one Started phase means the start is reported once, not once per step.
  EXPECT_EQ(std::count_if(recorder.phases->begin(), recorder.phases->end(),
                          [](const Phase& p) { return p.is<Phase::Started>(); }),
            1);

  // The worker has finished; the game runs on in a process group of its own.
  ASSERT_EQ(started_games_.size(), 1u) << err;
  // A process that leads its own group has a group id equal to its pid. The group also differs
  // from the test's own, so the game is outside the launcher's group.
  const pid_t game = started_games_[0];
  EXPECT_EQ(getpgid(game), game);
  EXPECT_NE(getpgid(game), getpgrp());

  const std::string log = wait_for_game_log();
  // The game holds nothing of the launcher's but its three standard streams: not the
  // connection to the game server, not a file the launcher had open. Read once its log
  // is written, so the process is past loading its own libraries.
  std::vector<std::string> game_fds;
  // Each entry under /proc/<pid>/fd is a link named by its descriptor number that points at the
  // open file. Pairing the two gives a readable list if the count is wrong.
  for (const auto& fd : fs::directory_iterator("/proc/" + std::to_string(game) + "/fd"))
    game_fds.push_back(fd.path().filename().string() + " -> " +
                       fs::read_symlink(fd.path()).string());
  std::sort(game_fds.begin(), game_fds.end());
  // Any descriptor beyond three fails here, with the sorted list printed.
  ASSERT_EQ(game_fds.size(), 3u) << ::testing::PrintToString(game_fds);

  // Each argument is expected on its own "arg: " line, directly after the program line. A single
  // search then checks the program name, every argument and their order at once.
  std::string expected_args;
  for (const char* a : {"-ip",   "gamehost:2180", "-w",         "1280",   "-h",
                        "720",   "-uid",          "42",         "-accid", "42",
                        "-sid",  "S-alice",       "-language",  "en",     "-serverlanguage",
                        "en",    "-instanceid",   "481",        "-bica",  "gamehost",
                        "-bicp", "2191",          "-standalone"})
    expected_args += std::string("arg: ") + a + "\n";
  EXPECT_NE(log.find("program: vyr_client.exe\n" + expected_args), std::string::npos) << log;
  // The game runs with the game folder inside the data folder as its working directory.
  EXPECT_NE(log.find("cwd: " + (data() / "game").string()), std::string::npos) << log;
  EXPECT_NE(log.find("WINEPREFIX=" + (data() / "prefix").string()), std::string::npos) << log;
  EXPECT_NE(log.find("WINEDEBUG=-all"), std::string::npos) << log;
  EXPECT_NE(log.find("DXVK_CONFIG_FILE=" + (data() / "runtime/dl/dxvk.conf").string()),
            std::string::npos)
      << log;
  // LD_PRELOAD may not appear anywhere in the game's log.
  EXPECT_EQ(log.find("LD_PRELOAD"), std::string::npos) << log;

  // What the running game was started with: the launcher's secrets and another Wine's
  // locations from the player's environment stay out, Wine's own settings are in.
  std::string environ_text = test::read_file("/proc/" + std::to_string(game) + "/environ");
  // /proc/<pid>/environ separates entries with NUL bytes. Turning them into newlines, and putting
  // a newline before the whole text, lets each search match a name only at the start of an entry,
  // so "WINESERVER=" does not match "MY_WINESERVER=".
  std::replace(environ_text.begin(), environ_text.end(), '\0', '\n');
  for (const char* removed :
       {"LD_PRELOAD=", "EMBERFALLOW_TEST_LOGIN=", "WINESERVER=", "WINELOADER=", "WINEDLLPATH="})
    EXPECT_EQ(("\n" + environ_text).find(std::string("\n") + removed), std::string::npos)
        << removed << " in\n"
        << environ_text;
  // Kept entries are matched with a newline on both sides, so the whole value must match. For
  // example, "WINEDEBUG=-all" fails if the game got "WINEDEBUG=-all,+x". The last entry also ends
  // in a newline, since environ ends with a NUL.
  for (const std::string& kept :
       {"WINEPREFIX=" + (data() / "prefix").string(), std::string("WINEDEBUG=-all"),
        std::string("DXVK_LOG_LEVEL=warn"), std::string("USER=player")})
    EXPECT_NE(("\n" + environ_text).find("\n" + kept + "\n"), std::string::npos)
        << kept << " missing from\n"
        << environ_text;

  // The downloaded map has the served size and content, and the DLL placed in the game folder
  // matches the runtime's copy byte for byte.
  EXPECT_EQ(test::read_file(data() / "game/data/maps/town.bin"), std::string(300'000, 't'));
  EXPECT_EQ(test::read_file(data() / "game/d3d9.dll"), test::standin_file("d3d9.dll"));
  EXPECT_TRUE(fs::exists(settings_file()));
}

// A second Play on the same data folder must reuse everything the first one installed.
TEST_F(RunPlayTest, SecondPlayDownloadsAndUnpacksNothingAndSkipsWineboot) {
  FakeGameServer server(game_source(), runtime_source());
  server.add_account("alice", "secret1");
  RecordingReporter first;
  run(job({server.url()}, first));
  ASSERT_TRUE(last(first).is<Phase::Started>()) << failure(first);
  // File requests for both the game and the runtime are counted after the first Play, so that any
  // request the second Play adds shows up.
  const auto file_requests = server.requests_under("/client/files").size() +
                             server.requests_under("/client/runtime/linux/files").size();

  RecordingReporter second;
  run(job({server.url()}, second));

  ASSERT_TRUE(last(second).is<Phase::Started>()) << failure(second);
  EXPECT_EQ(server.requests_under("/client/files").size() +
                server.requests_under("/client/runtime/linux/files").size(),
            file_requests);
  EXPECT_FALSE(saw_downloading(second));
  // No Busy text names the unpack or the prefix set-up, because neither runs when everything is
  // already in place.
  for (const auto& text : busy_texts(second)) {
    EXPECT_EQ(text.find("Unpacking"), std::string::npos) << text;
    EXPECT_EQ(text.find("Setting up Windows"), std::string::npos) << text;
  }
}

TEST_F(RunPlayTest, AnInstalledRuntimeWhoseWineWasEmptiedIsFetchedAgainAndTheGameStarts) {
  FakeGameServer server(game_source(), runtime_source());
  server.add_account("alice", "secret1");
  RecordingReporter first;
  run(job({server.url()}, first));
  ASSERT_TRUE(last(first).is<Phase::Started>()) << failure(first);
  // Only requests under the wine path are counted, so fetching that part again raises the count by
  // exactly one.
  const auto runtime_requests = server.requests_under("/client/runtime/linux/files/wine").size();
  // What a power loss right after the unpack could leave: the record says "installed"
  // over a program of zero bytes.
  const fs::path wine = data() / "runtime/wine/bin/wine";
  { std::ofstream emptied(wine, std::ios::trunc); }
  // This guards the set-up itself: without zero bytes, the emptied case would not be exercised.
  ASSERT_EQ(fs::file_size(wine), 0u);

  RecordingReporter second;
  run(job({server.url()}, second));

  ASSERT_TRUE(last(second).is<Phase::Started>()) << failure(second);
  // The Play notices the emptied program despite the "installed" record, fetches it again once and
  // unpacks it, so the file matches the runtime's copy again.
  EXPECT_EQ(server.requests_under("/client/runtime/linux/files/wine").size(), runtime_requests + 1);
  const auto texts = busy_texts(second);
  EXPECT_NE(std::find(texts.begin(), texts.end(), "Unpacking the Windows runtime..."), texts.end());
  EXPECT_EQ(test::read_file(wine), test::standin_file("bin/wine"));
  // Both Plays started a game, so two processes were recorded.
  EXPECT_EQ(started_games_.size(), 2u);
}

// Servers are tried in the order given. The unreachable first one does not end the Play, and both
// game files and runtime files come from the second.
TEST_F(RunPlayTest, ADownServerIsSkippedAndTheNextOneServesEverything) {
  FakeGameServer server(game_source(), runtime_source());
  server.add_account("alice", "secret1");
  const std::string down = test::unreachable_url();
  RecordingReporter recorder;

  run(job({down, server.url()}, recorder));

  ASSERT_TRUE(last(recorder).is<Phase::Started>()) << failure(recorder);
  EXPECT_FALSE(server.requests_under("/client/files/").empty());
  EXPECT_FALSE(server.requests_under("/client/runtime/linux/files/").empty());
}

TEST_F(RunPlayTest, NoServerAnsweringFailsWithoutSavingAnything) {
  RecordingReporter recorder;
  run(job({test::unreachable_url(), test::unreachable_url()}, recorder));

  EXPECT_EQ(failure(recorder),
            "Cannot reach the server. Check your internet connection, or the server may be "
            "offline.");
  // When no server answers, the failure is the only phase the window hears, and no settings file
  // is written.
  EXPECT_EQ(recorder.phases->size(), 1u);
  EXPECT_FALSE(fs::exists(settings_file()));
}

// The name already exists on the server, so registration is refused. No sign-in request follows
// and nothing is saved.
TEST_F(RunPlayTest, ARefusedRegistrationStopsBeforeSignIn) {
  FakeGameServer server(game_source(), runtime_source());
  server.add_account("alice", "taken-before");
  RecordingReporter recorder;
  PlayJob create = job({server.url()}, recorder);
  create.create_account = true;
  create.password = "secret12";  // the server's form rules want 8 characters or more

  run(create);

  EXPECT_EQ(failure(recorder), "That user name is already taken.");
  EXPECT_TRUE(server.requests_under("/api/login").empty());
  EXPECT_FALSE(fs::exists(settings_file()));
}

// Create mode registers the new name and then goes all the way to a started game.
TEST_F(RunPlayTest, CreateModeRegistersThenSignsIn) {
  FakeGameServer server(game_source(), runtime_source());
  RecordingReporter recorder;
  PlayJob create = job({server.url()}, recorder);
  create.create_account = true;
  create.password = "secret12";  // the server's form rules want 8 characters or more

  run(create);

  ASSERT_TRUE(last(recorder).is<Phase::Started>()) << failure(recorder);
  EXPECT_TRUE(server.has_account("alice"));
}

// An answer without the game's host ends the Play once the player is remembered: no
// file, no runtime, no prefix is made for a game that cannot start.
TEST_F(RunPlayTest, ASignInWithoutAHostStartsNothing) {
  FakeGameServer::Options options;
  // The sign-in answer carries an empty host.
  options.host = "";
  FakeGameServer server(game_source(), runtime_source(), options);
  server.add_account("alice", "secret1");
  RecordingReporter recorder;
  run(job({server.url()}, recorder));

  EXPECT_EQ(failure(recorder), "The server did not say where the game runs.");
  // The settings are saved before the missing host ends the Play, but the game, runtime and prefix
  // folders are never created.
  EXPECT_TRUE(fs::exists(settings_file()));
  for (const char* untouched : {"game", "runtime", "prefix"})
    EXPECT_FALSE(fs::exists(data() / untouched)) << untouched;
  EXPECT_TRUE(started_games_.empty());
}

TEST_F(RunPlayTest, AFilesListFailureAfterSignInStillSavesTheSettings) {
  FakeGameServer server(game_source(), runtime_source());
  server.add_account("alice", "secret1");
  server.refuse_game_list(500);
  RecordingReporter recorder;

  run(job({server.url()}, recorder));

  // The server's status appears in the message, while the settings written after sign-in, with the
  // user name, stay on disk.
  EXPECT_EQ(failure(recorder), "The game files list is not available (server answered 500).");
  ASSERT_TRUE(fs::exists(settings_file()));
  EXPECT_NE(test::read_file(settings_file()).find("\"username\": \"alice\""), std::string::npos);
}

// The server's launcher_min, compared with LAUNCHER_VERSION, decides whether Play may go on past
// the version check.
TEST_F(RunPlayTest, VersionGate) {
  struct Case {
    std::string launcher_min;
    std::string launcher_url;
    bool too_old;
  };
  // Around the launcher's own version, so the table holds whatever it is.
  const std::string own = LAUNCHER_VERSION;
  const std::size_t last_dot = own.rfind('.');
  const std::string next_patch =
      own.substr(0, last_dot + 1) + std::to_string(std::stoi(own.substr(last_dot + 1)) + 1);
  const std::string next_major = std::to_string(std::stoi(own) + 1);
  const Case cases[] = {
      {next_patch, "", true}, {next_major, "https://downloads.example.org/launcher", true},
      {own + ".0", "", true}, {own, "", false},
      {"0.9", "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("launcher_min " + c.launcher_min);
    FakeGameServer server(game_source(), runtime_source(),
                          {.launcher_min = c.launcher_min, .launcher_url = c.launcher_url});
    server.add_account("alice", "secret1");
    RecordingReporter recorder;

    run(job({server.url()}, recorder));

    if (c.too_old) {
      // Without a launcher_url, the message points at the server's own address with a trailing
      // slash. A refused launcher creates no game folder.
      const std::string where = c.launcher_url.empty() ? server.url() + "/" : c.launcher_url;
      EXPECT_EQ(failure(recorder), "This launcher is too old. Download the new one from " + where);
      EXPECT_FALSE(fs::exists(data() / "game"));
    } else {
      EXPECT_TRUE(last(recorder).is<Phase::Started>()) << failure(recorder);
    }
  }
}

TEST_F(RunPlayTest, AGameFolderBlockedByAFileFailsWithItsPath) {
  FakeGameServer server(game_source(), runtime_source());
  server.add_account("alice", "secret1");
  // A plain file where the game folder belongs makes folder creation fail.
  test::write_file(data() / "game", "not a folder");
  RecordingReporter recorder;

  run(job({server.url()}, recorder));

  // rfind(prefix, 0) returns 0 only when the message starts with the prefix, so the system's
  // reason after ": " may be any text.
  EXPECT_EQ(failure(recorder).rfind(
                "cannot create the game folder " + (data() / "game").string() + ": ", 0),
            0u)
      << failure(recorder);
}

}  // namespace
}  // namespace ember
