#include "wine/launch_game.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <fstream>
#include <functional>
#include <memory>
#include <set>
#include <sstream>
#include <thread>

#include "base/thread_owner.h"
#include "base/unique_fd.h"
#include "eventually.h"
#include "process_table.h"
#include "runtime_builder.h"
#include "wine/wine_prefix.h"
#include "wine_fixture.h"

namespace ember::test {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using ::testing::MatchesRegex;
using ::testing::Not;

LaunchInfo sample_launch() {
  LaunchInfo launch;
  launch.session = "S";
  launch.host = "gamehost";
  launch.account_id = 42;
  launch.gateway_port = 2180;
  launch.chat_port = -5;
  launch.instance_id = 481;
  return launch;
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

class LaunchGameTest : public WineFixture {
 protected:
  ~LaunchGameTest() override {
    if (game_group > 0) kill(-game_group, SIGKILL);
  }

  // The stand-in game writes its last line before it sleeps. The limit only bounds
  // a broken run; a passing one returns as soon as the line is there.
  std::string wait_for_game_output() {
    std::string log;
    test::eventually(std::chrono::seconds(20), [&] {
      log = read_file(setup.game_log);
      return log.find("\nWINEPREFIX=") != std::string::npos;
    });
    return log;
  }

  pid_t game_group = -1;
};

TEST_F(LaunchGameTest, StartsTheClientDetachedWithItsArgumentsAndWineEnvironment) {
  install_standin_wine(setup.runtime);
  setup.environment["STANDIN_GAME_SECONDS"] = "300";
  setup.environment["LD_PRELOAD"] = "/nonexistent/overlay.so";
  write_file(setup.game_log.parent_path() / "game.log", "output of the previous game\n");

  ::testing::internal::CaptureStderr();
  auto outcome = launch_game(game, sample_launch(), "en", recorder(), setup);
  const std::string launcher_stderr = ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(outcome) << outcome.error();

  ASSERT_THAT(launcher_stderr, MatchesRegex("game wrapper started, pid [0-9]+\n"));
  game_group = std::stoi(launcher_stderr.substr(launcher_stderr.rfind(' ') + 1));
  EXPECT_EQ(*outcome, game_group);
  // In a group of its own from the start, so a terminal's interrupt to the
  // launcher's group never reaches the game.
  EXPECT_EQ(getpgid(game_group), game_group);
  EXPECT_NE(getpgid(game_group), getpgrp());

  const std::string log = wait_for_game_output();
  std::vector<std::string> expected = {"program: vyr_client.exe"};
  for (const char* argument : {"-ip",
                               "gamehost:2180",
                               "-w",
                               "1280",
                               "-h",
                               "720",
                               "-uid",
                               "42",
                               "-accid",
                               "42",
                               "-sid",
                               "S",
                               "-language",
                               "en",
                               "-serverlanguage",
                               "en",
                               "-instanceid",
                               "481",
                               "-bica",
                               "gamehost",
                               "-bicp",
                               "-5",
                               "-standalone"})
    expected.push_back(std::string("arg: ") + argument);
  expected.push_back("cwd: " + game.string());
  auto lines = lines_of(log);
  ASSERT_GE(lines.size(), expected.size()) << log;
  EXPECT_THAT(std::vector<std::string>(lines.begin(), lines.begin() + expected.size()),
              ElementsAreArray(expected));
  EXPECT_THAT(log, HasSubstr("\nWINEPREFIX=" + setup.prefix.string() + "\n"));
  EXPECT_THAT(log, HasSubstr("\nWINEDEBUG=-all\n"));
  EXPECT_THAT(log, HasSubstr("\nDXVK_LOG_PATH=" + (setup.runtime / "logs").string() + "\n"));
  EXPECT_THAT(log, Not(HasSubstr("LD_PRELOAD")));
  EXPECT_THAT(log, Not(HasSubstr("previous game")));

  EXPECT_TRUE(fs::is_directory(setup.runtime / "logs"));
  EXPECT_TRUE(fs::is_directory(setup.prefix / "drive_c" / "users" / "player" / "AppData" / "Local" /
                               "Temp" / "QMRClient"));
  // And where the prefix's own user.reg says %TEMP% is.
  EXPECT_TRUE(
      fs::is_directory(setup.prefix / "drive_c" / "users" / "player" / "Temp" / "QMRClient"));
}

TEST_F(LaunchGameTest, EmptyHostStartsNothing) {
  install_standin_wine(setup.runtime);
  LaunchInfo launch = sample_launch();
  launch.host.clear();
  auto outcome = launch_game(game, launch, "en", recorder(), setup);
  ASSERT_FALSE(outcome);
  EXPECT_EQ(outcome.error(), "The server did not say where the game runs.");
  EXPECT_FALSE(fs::exists(setup.prefix));
  EXPECT_FALSE(fs::exists(setup.game_log));
  EXPECT_TRUE(reports.empty());
}

TEST_F(LaunchGameTest, LogThatCannotBeOpenedGivesTheSystemsTextAlone) {
  install_standin_wine(setup.runtime);
  fs::create_directories(setup.game_log);
  ::testing::internal::CaptureStderr();
  auto outcome = launch_game(game, sample_launch(), "en", recorder(), setup);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  ASSERT_FALSE(outcome);
  EXPECT_EQ(outcome.error(), "Is a directory");
}

TEST_F(LaunchGameTest, APlantedLinkOrPipeAtTheLogIsNeitherFollowedNorWaitedFor) {
  install_standin_wine(setup.runtime);
  const fs::path elsewhere = temp / "elsewhere";
  struct Case {
    const char* name;
    std::function<void()> plant;
    const char* error;
  };
  const Case cases[] = {
      {"link to a file", [&] { fs::create_symlink(elsewhere / "file", setup.game_log); },
       "Too many levels of symbolic links"},
      {"link to a name not yet there",
       [&] { fs::create_symlink(elsewhere / "new", setup.game_log); },
       "Too many levels of symbolic links"},
      {"named pipe nobody reads", [&] { ASSERT_EQ(mkfifo(setup.game_log.c_str(), 0600), 0); },
       "No such device or address"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(setup.game_log);
    fs::remove_all(elsewhere);
    write_file(elsewhere / "file", "not the game's");
    c.plant();

    ::testing::internal::CaptureStderr();
    auto outcome = launch_game(game, sample_launch(), "en", recorder(), setup);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    ASSERT_FALSE(outcome);
    EXPECT_EQ(outcome.error(), c.error);
    EXPECT_EQ(read_file(elsewhere / "file"), "not the game's");
    EXPECT_FALSE(fs::exists(elsewhere / "new"));
  }
}

// Another file's second name under the log's name: emptying it would empty that file,
// so the game's output goes into a new file of its own and the other keeps its bytes.
TEST_F(LaunchGameTest, AHardLinkAtTheLogIsReplacedAndTheOtherFileKept) {
  install_standin_wine(setup.runtime);
  setup.environment["STANDIN_GAME_SECONDS"] = "300";
  write_file(temp / "elsewhere", "not the game's");
  fs::create_directories(setup.game_log.parent_path());
  fs::create_hard_link(temp / "elsewhere", setup.game_log);

  ::testing::internal::CaptureStderr();
  auto outcome = launch_game(game, sample_launch(), "en", recorder(), setup);
  const std::string launcher_stderr = ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(outcome) << outcome.error();
  game_group = std::stoi(launcher_stderr.substr(launcher_stderr.rfind(' ') + 1));

  EXPECT_THAT(wait_for_game_output(), HasSubstr("program: vyr_client.exe\n"));
  EXPECT_EQ(read_file(temp / "elsewhere"), "not the game's");
  EXPECT_EQ(fs::hard_link_count(temp / "elsewhere"), 1u);
}

TEST_F(LaunchGameTest, PrefixFailureIsPassedOnUnchanged) {
  install_standin_wine(setup.runtime, WineVariant::BootWithoutRegistry);
  auto outcome = launch_game(game, sample_launch(), "en", recorder(), setup);
  ASSERT_FALSE(outcome);
  EXPECT_EQ(outcome.error(), "Could not create the Wine prefix (wineboot: exit status: 0).");
  EXPECT_FALSE(fs::exists(setup.game_log));
}

// The processes this test process started that are still there.
std::set<pid_t> own_children() {
  std::set<pid_t> children;
  for (const auto& process : test::running_processes())
    if (process.parent == getpid()) children.insert(process.pid);
  return children;
}

// The window's close and the game's start take one lock. A close under way at the
// moment of the start (here the test holds the lock until the game's log, the last step
// before the start, has been there a while) keeps the game from starting until it is
// over; then either the stop came first and no game starts, or the game had started
// before the stop returned. Never does a game start after the close has returned.
TEST_F(LaunchGameTest, AStopAtTheMomentOfTheStartNeverFollowsItWithAGame) {
  install_standin_wine(setup.runtime);
  setup.environment["STANDIN_GAME_SECONDS"] = "300";
  ASSERT_TRUE(prepare_prefix(game, recorder(), setup));
  const UniqueFd watch(inotify_init1(IN_CLOEXEC));
  ASSERT_GE(inotify_add_watch(watch.get(), setup.game_log.parent_path().c_str(), IN_CREATE), 0);
  const auto stopping = std::make_shared<PlayControl>();
  std::atomic<bool> holding{false};
  bool started_while_held = false;
  std::set<pid_t> running_when_stopped;
  std::thread closer([&] {
    stopping->start_if_not_stopped([&] {
      holding = true;
      const std::set<pid_t> held_from = own_children();
      pollfd created{watch.get(), POLLIN, 0};
      (void)poll(&created, 1, 10'000);
      // Long enough for a start that ignored the lock to show.
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      started_while_held = own_children() != held_from;
      return PlayControl::StopAction{};
    });
    stopping->request_stop();
    running_when_stopped = own_children();
  });
  while (!holding) std::this_thread::yield();
  ::testing::internal::CaptureStderr();
  const Result<pid_t> outcome =
      launch_game(game, sample_launch(), "en", Reporter{nullptr, {}, stopping}, setup);
  const std::string launcher_stderr = ::testing::internal::GetCapturedStderr();
  closer.join();

  EXPECT_FALSE(started_while_held) << "the game started while a close held the lock";
  if (!outcome) {
    EXPECT_EQ(outcome.error(), "The game was not started: the launcher was closed.");
    EXPECT_EQ(launcher_stderr, "");
    return;
  }
  ASSERT_THAT(launcher_stderr, MatchesRegex("game wrapper started, pid [0-9]+\n"));
  game_group = std::stoi(launcher_stderr.substr(launcher_stderr.rfind(' ') + 1));
  EXPECT_EQ(running_when_stopped.count(game_group), 1u) << "the game started after the stop";
}

// The reaper is a thread of the owner handed in: it reaps the wrapper once the game has
// ended, and then ends itself; a stop of the owner ends it while the game runs on,
// leaving the wrapper to the system.
TEST_F(LaunchGameTest, TheReaperEndsWithTheGameOrWithItsOwnersStop) {
  install_standin_wine(setup.runtime);
  struct Case {
    const char* name;
    const char* game_seconds;
    bool stop_owner;
  };
  for (const Case& c : {Case{"the game ends", "0", false}, Case{"the owner stops", "300", true}}) {
    SCOPED_TRACE(c.name);
    setup.environment["STANDIN_GAME_SECONDS"] = c.game_seconds;
    ThreadOwner owner;
    ::testing::internal::CaptureStderr();
    const Result<pid_t> started =
        launch_game(game, sample_launch(), "en", recorder(), setup, &owner);
    (void)::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(started) << started.error();
    game_group = *started;
    if (c.stop_owner) owner.request_stop();
    ASSERT_TRUE(owner.join_for(std::chrono::seconds(60))) << "the reaper did not end";
    if (c.stop_owner) {
      // Nothing reaped it: it is still this process's child, running or not.
      EXPECT_EQ(kill(*started, 0), 0);
      kill(-game_group, SIGKILL);
      int status = 0;
      EXPECT_EQ(waitpid(*started, &status, 0), *started);
    } else {
      // Reaped already: no child of that number is left to wait for.
      int status = 0;
      EXPECT_EQ(waitpid(*started, &status, WNOHANG), -1);
      EXPECT_EQ(errno, ECHILD);
    }
    game_group = -1;
  }
}

}  // namespace
}  // namespace ember::test
