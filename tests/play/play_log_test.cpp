// The launcher's log of a Play: the steps with their durations, the chosen server, the
// download's figures and retries, the sentence shown at the end, and never a secret,
// not even one inside the server's address.

#include <gtest/gtest.h>

#include <chrono>
#include <regex>
#include <string>
#include <vector>

#include "base/hex.h"
#include "byte_pattern.h"
#include "play/phase_log.h"
#include "play_fixture.h"
#include "running_devserver.h"
#include "store/launcher_log.h"
#include "store/server_candidates.h"

namespace ember {
namespace {

using namespace std::chrono_literals;

TEST(PhaseLog, StepsWithTheirDurationsRetriesAndTheEnd) {
  const std::string setting_up =
      "Setting up Windows compatibility (first start only, about a minute)...";
  std::vector<std::string> lines;
  PhaseLog::Clock::time_point now{};
  PhaseLog log([&](std::string_view line) { lines.emplace_back(line); }, [&] { return now; });
  const auto at = [&](std::chrono::milliseconds when, auto event) {
    now = PhaseLog::Clock::time_point(when);
    log.note(event);
  };
  Phase::Downloading retried{"a.bin", 0, 100, 0};
  retried.retry = Phase::Retry{1, "download of a.bin broke off: reset"};
  // A name that only looks like a retry is a file like any other.
  const Phase::Downloading odd_name{"b (retry 2: no).bin", 0, 100, 0};

  at(0ms, Phase::Busy{"Signing in..."});
  at(0ms, StepBegun{"Signing in..."});
  at(250ms, StepBegun{"Checking the game files..."});
  at(260ms, Phase::Busy{"Checking the game files..."});
  at(300ms, StepBegun{"verifying files", 3});
  at(300ms, Phase::Checking{"a.bin", 0, 3});
  at(310ms, Phase::Checking{"b.bin", 1, 3});
  at(1300ms, StepBegun{"downloading files"});
  at(1300ms, Phase::Downloading{"a.bin", 0, 100, 0.0});
  at(1400ms, retried);
  at(1500ms, odd_name);
  at(3000ms, Phase::Downloading{"a.bin", 100, 100, 50.0});
  at(3500ms, StepBegun{"Unpacking the Windows runtime..."});
  at(3500ms, Phase::Busy{"Unpacking the Windows runtime..."});
  at(3600ms, Phase::Busy{"Unpacking the Windows runtime...", 40});
  // Shown before the prefix's set-up, as the screen has it; the step comes after.
  at(3800ms, Phase::Busy{"Starting the game..."});
  at(3800ms, StepBegun{"Setting up Windows compatibility (first start only, about a minute)..."});
  at(3800ms, Phase::Busy{"Setting up Windows compatibility (first start only, about a minute)..."});
  at(4000ms, StepBegun{"Starting the game..."});
  at(4500ms, Phase::Started{});
  at(9000ms, Phase::Failed{"Wrong user name or password."});

  EXPECT_EQ(lines, (std::vector<std::string>{
                       "step: Signing in...",
                       "done in 0.250 s: Signing in...",
                       "step: Checking the game files...",
                       "done in 0.050 s: Checking the game files...",
                       "step: verifying files (3 listed)",
                       "done in 1.000 s: verifying files",
                       "step: downloading files",
                       "download retry: a.bin (retry 1: download of a.bin broke off: reset)",
                       "done in 2.200 s: downloading files",
                       "step: Unpacking the Windows runtime...",
                       "done in 0.300 s: Unpacking the Windows runtime...",
                       "step: " + setting_up,
                       "done in 0.200 s: " + setting_up,
                       "step: Starting the game...",
                       "done in 0.500 s: Starting the game...",
                       "game started",
                       "shown: Wrong user name or password.",
                   }));
}

class PlayLogTest : public PlayFixture {
 protected:
  void TearDown() override {
    launcher_log().close();
    PlayFixture::TearDown();
  }

  // The log of one Play as the window starts it: the log opened in the data folder and
  // listening to the shared record, then the form action's first sentence.
  std::string play_and_read_log(const PlayJob& play, const RecordingReporter& recorder) {
    start_launcher_log(*recorder.state, data());
    play.reporter.report(Phase::Busy{"Signing in..."});
    run(play);
    launcher_log().close();
    EXPECT_EQ(test::permission_bits(data() / "launcher.log"), 0600u);
    return test::read_file(data() / "launcher.log");
  }

  // What must never be written down: the password as typed and in hexadecimal, the
  // test-login variable's value and the session the server granted.
  static void expect_no_secret(const std::string& log) {
    for (const std::string& secret : {std::string("secret1"), to_hex("secret1"),
                                      std::string("alice:secret1"), std::string("S-alice")})
      EXPECT_EQ(log.find(secret), std::string::npos) << secret << " in\n" << log;
  }

  static void expect_line(const std::string& log, const std::string& pattern) {
    EXPECT_TRUE(std::regex_search(log, std::regex("(^|\n)[-0-9T:.Z]+ " + pattern + "\n")))
        << pattern << " not in\n"
        << log;
  }
};

TEST_F(PlayLogTest, ASuccessfulPlayWithARetry) {
  FakeGameServer server(game_source(), runtime_source());
  server.add_account("alice", "secret1");
  server.stall_once("/client/files/data/maps/town.bin");
  RecordingReporter recorder;
  PlayJob play = job({test::unreachable_url(), server.url()}, recorder);
  play.client_options.stall_timeout = 1s;

  const std::string log = play_and_read_log(play, recorder);

  ASSERT_TRUE(last(recorder).is<Phase::Started>()) << failure(recorder);
  expect_line(log, "Emberfallow launcher 1\\.0\\.0 started \\(pid \\d+\\)");
  expect_line(log, "server: " + std::regex_replace(server.url(), std::regex("[.]"), "\\."));
  for (const char* step :
       {"Signing in\\.\\.\\.", "Checking the game files\\.\\.\\.", "verifying files",
        "downloading files", "Checking the Windows runtime\\.\\.\\.",
        "Unpacking the Windows runtime\\.\\.\\.", "Starting the game\\.\\.\\."}) {
    expect_line(log, std::string("step: ") + step + "( \\(\\d+ listed\\))?");
    expect_line(log, std::string("done in \\d+\\.\\d{3} s: ") + step);
  }
  expect_line(log,
              "download retry: data/maps/town\\.bin \\(retry 1: download of data/maps/town\\.bin "
              "broke off: .+\\)");
  // All three files, each of their bytes once: the stalled half of the map was kept and
  // its rest asked for from there.
  expect_line(log,
              "downloaded the game files: 3 files, 0\\.3 MB \\(300023 bytes\\) in \\d+\\.\\d{3} "
              "s, average \\d+\\.\\d MB/s");
  expect_line(log, "game started");
  EXPECT_LT(log.find("server: "), log.find("step: Checking the game files..."));
  EXPECT_LT(log.find("step: Starting the game..."), log.find("game started"));
  expect_no_secret(log);
}

TEST_F(PlayLogTest, AFailedPlayEndsWithTheSentenceShown) {
  test::write_tar_zst(runtime_source() / "wine-9.0-x86_64.tar.zst",
                      test::standin_wine_members(test::WineVariant::VersionFails));
  FakeGameServer server(game_source(), runtime_source());
  server.add_account("alice", "secret1");
  RecordingReporter recorder;

  const std::string log = play_and_read_log(job({server.url()}, recorder), recorder);

  const std::string sentence = failure(recorder);
  ASSERT_EQ(sentence.rfind("Wine does not start on this system (", 0), 0u) << sentence;
  for (const char* step : {"Checking the game files\\.\\.\\.", "downloading files",
                           "Unpacking the Windows runtime\\.\\.\\."})
    expect_line(log, std::string("done in \\d+\\.\\d{3} s: ") + step);
  EXPECT_NE(log.find("shown: " + sentence + "\n"), std::string::npos) << log;
  EXPECT_EQ(log.find("game started"), std::string::npos) << log;
  expect_no_secret(log);

  // The next run keeps this one beside its own.
  RecordingReporter refused;
  PlayJob wrong = job({server.url()}, refused);
  wrong.password = "not-the-password";
  const std::string second = play_and_read_log(wrong, refused);
  EXPECT_NE(second.find("shown: The user name or the password is not correct.\n"),
            std::string::npos)
      << second;
  EXPECT_EQ(second.find("not-the-password"), std::string::npos) << second;
  EXPECT_EQ(test::read_file(data() / "launcher.log.1"), log);
}

// A pack the player holds in an older form is patched from the devserver's index: the
// figures count the bytes that came over the network (the index and the changed
// blocks), not the 9 MiB the list names, which would inflate the speed as much.
TEST_F(PlayLogTest, APatchedDownloadsFiguresCountTheBytesReceived) {
  constexpr std::size_t PACK = 9 << 20;
  std::string pack = test::patterned(PACK, 7);
  test::write_file(game_source() / "data/pack.bin", pack);
  test::RunningDevserver server(dir_ / "devserver.log",
                                {"--data", (dir_ / "server-data").string(), "--game",
                                 game_source().string(), "--runtime", runtime_source().string()});
  ASSERT_TRUE(server.started()) << server.log();
  RecordingReporter first;
  PlayJob install = job({server.url()}, first);
  install.create_account = true;
  install.password = "a-longer-secret";  // the devserver's rule for new accounts
  run(install);
  ASSERT_TRUE(last(first).is<Phase::Started>()) << failure(first);

  pack.replace(PACK / 2, 1000, test::patterned(1000, 8));
  test::write_file(game_source() / "data/pack.bin", pack);
  RecordingReporter recorder;
  PlayJob update = job({server.url()}, recorder);
  update.password = install.password;
  const std::string log = play_and_read_log(update, recorder);

  ASSERT_TRUE(last(recorder).is<Phase::Started>()) << failure(recorder);
  EXPECT_TRUE(test::read_file(data() / "game/data/pack.bin") == pack);
  std::smatch figures;
  ASSERT_TRUE(std::regex_search(
      log, figures,
      std::regex("downloaded the game files: 1 files, [0-9.]+ MB \\((\\d+) bytes\\)")))
      << log;
  const std::uint64_t received = std::stoull(figures[1]);
  EXPECT_GE(received, 1000u);
  EXPECT_LT(received, 256u * 1024) << "the pack's listed size was counted";
}

// A server address with a login, given where a player gives it, reaches neither the log
// nor the game: it is refused with a line that leaves it out, the next source's address
// is used, and the variable stays out of the game's environment.
TEST_F(PlayLogTest, AServerAddressWithALoginReachesNeitherTheLogNorTheGame) {
  FakeGameServer server(game_source(), runtime_source());
  server.add_account("alice", "secret1");
  ASSERT_EQ(server.url().rfind("http://127.0.0.1:", 0), 0u) << server.url();
  const std::string with_login = "https://alice:s3cret@" + server.url().substr(7);
  test::TempDir exe;
  test::write_file(exe / "server.txt", server.url());
  const EnvironmentLookup variables = [&](const char* name) -> std::optional<std::string> {
    if (std::string_view(name) != "EMBERFALLOW_SERVER_URL") return std::nullopt;
    return with_login;
  };
  std::string warnings;
  RecordingReporter recorder;
  PlayJob play = job(server_candidates(variables, exe.path(),
                                       [&](const std::string& line) { warnings += line + "\n"; }),
                     recorder);
  play.wine_setup->environment["EMBERFALLOW_SERVER_URL"] = with_login;

  const std::string log = play_and_read_log(play, recorder);
  ASSERT_TRUE(last(recorder).is<Phase::Started>()) << failure(recorder);
  ASSERT_EQ(started_games_.size(), 1u);
  // What the running game was started with, read once its output shows it is past
  // starting.
  const std::string game_log = wait_for_game_log();
  const std::string game_environment =
      test::read_file("/proc/" + std::to_string(started_games_[0]) + "/environ");

  EXPECT_EQ(warnings,
            "EMBERFALLOW_SERVER_URL is ignored: a server address must not hold a user name or "
            "password.\n");
  expect_line(log, "server: " + std::regex_replace(server.url(), std::regex("[.]"), "\\."));
  for (const std::string& text : {log, game_log, game_environment, warnings})
    EXPECT_EQ(text.find("s3cret"), std::string::npos) << text;
  EXPECT_NE(game_environment.find("WINEPREFIX="), std::string::npos) << game_environment;
}

}  // namespace
}  // namespace ember
