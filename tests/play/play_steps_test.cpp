// A Play as a table of steps: the launcher's log of a first Play names each step once,
// in order, each with its own duration; a stop at any of the checkpoints ends Play there
// with no later step begun and nothing new on disk; and a Play without a thread to run
// on says so.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "files/state/launcher_state.h"
#include "play/phase_log.h"
#include "play_fixture.h"
#include "store/launcher_log.h"
#include "wine/wine_prefix.h"

namespace ember {
namespace {

using namespace std::chrono_literals;

// The steps of a first Play against the loopback server and the stand-in runtime, in
// the order they run.
const std::vector<std::string> FIRST_PLAY_STEPS = {
    "choosing the server",
    "Signing in...",
    "saving the settings",
    "Checking the game files...",
    "verifying files",
    "downloading files",
    "Checking the Windows runtime...",
    "downloading the Windows runtime",
    "Unpacking the Windows runtime...",
    "checking Wine",
    "placing d3d9.dll",
    "setting aside unlisted programs",
    "Setting up Windows compatibility (first start only, about a minute)...",
    "Starting the game...",
};

class PlayStepsLogTest : public PlayFixture {
 protected:
  void TearDown() override {
    launcher_log().close();
    PlayFixture::TearDown();
  }
};

// Each "step: X" is followed by its own "done in ...: X" before the next step begins,
// and the steps are those of the table and the runtime, each once, in order: nothing
// opens "verifying files" again inside the runtime's step, and the prefix's set-up is
// a step of its own before the game's start.
TEST_F(PlayStepsLogTest, AFirstPlayLogsEachStepOnceInOrderWithItsOwnDuration) {
  FakeGameServer server(game_source(), runtime_source());
  server.add_account("alice", "secret1");
  RecordingReporter recorder;
  const PlayJob play = job({server.url()}, recorder);
  start_launcher_log(*recorder.state, data());
  play.reporter.report(Phase::Busy{"Signing in..."});  // as the window's form does
  run(play);
  launcher_log().close();
  ASSERT_TRUE(last(recorder).is<Phase::Started>()) << failure(recorder);
  const std::string log = test::read_file(data() / "launcher.log");

  const std::regex step_line(R"(^[-0-9T:.Z]+ step: (.*?)( \(\d+ listed\))?$)");
  const std::regex done_line(R"(^[-0-9T:.Z]+ done in \d+\.\d{3} s: (.*)$)");
  std::vector<std::string> steps;
  std::string open;  // the step begun and not yet done
  std::istringstream lines(log);
  for (std::string line; std::getline(lines, line);) {
    std::smatch match;
    if (std::regex_match(line, match, step_line)) {
      EXPECT_EQ(open, "") << "\"" << match[1] << "\" began before \"" << open << "\" was done\n"
                          << log;
      open = match[1];
      steps.push_back(open);
    } else if (std::regex_match(line, match, done_line)) {
      EXPECT_EQ(match[1], open) << log;
      open.clear();
    }
  }
  EXPECT_EQ(open, "") << log;
  EXPECT_EQ(steps, FIRST_PLAY_STEPS) << log;
  EXPECT_NE(log.find("step: verifying files (3 listed)\n"), std::string::npos) << log;
  EXPECT_LT(log.find("done in"), log.find("game started")) << log;
}

// What a data folder holds: each file and folder by its path, with a file's size. A
// download's side files are left out (a transfer under way at the stop may have begun
// one, and it is kept for the next run), and so are the verification records, which a
// stopped verification or download saves by design.
std::map<std::string, std::uintmax_t> folder_contents(const fs::path& folder,
                                                      const std::vector<std::string>& left_out) {
  std::map<std::string, std::uintmax_t> contents;
  std::error_code error;
  for (fs::recursive_directory_iterator it(folder, error), end; !error && it != end;
       it.increment(error)) {
    const std::string name = it->path().filename().string();
    if (name.ends_with(".part") || name == STATE_FILE_NAME) continue;
    if (std::find(left_out.begin(), left_out.end(), name) != left_out.end()) continue;
    std::error_code size_error;
    const auto size = it->is_regular_file() ? fs::file_size(it->path(), size_error) : 0;
    contents[fs::relative(it->path(), folder).string()] = size_error ? 0 : size;
  }
  return contents;
}

struct CheckpointCase {
  const char* name;
  // The moment of the stop, seen from the worker: a phase reported, or a step begun.
  std::function<bool(const Phase&)> at_phase;
  const char* at_step;
  bool during_wineboot;  // held in wineboot until the stop, which a helper thread asks
  const char* last_step;
  std::vector<std::string> left_out;  // what the stop itself writes
};

std::ostream& operator<<(std::ostream& out, const CheckpointCase& c) { return out << c.name; }

class CheckpointStopTest : public PlayFixture,
                           public ::testing::WithParamInterface<CheckpointCase> {};

// The window closes at one checkpoint of a first Play. Play ends quietly there: no step
// begins after the one under way, the files on disk are what they were at the stop, no
// game starts, and the window hears nothing more.
TEST_P(CheckpointStopTest, AStopEndsPlayWithNoLaterStepAndNothingNewWritten) {
  const CheckpointCase& c = GetParam();
  FakeGameServer server(game_source(), runtime_source());
  server.add_account("alice", "secret1");
  RecordingReporter recorder;
  PlayJob play = job({server.url()}, recorder);
  const fs::path hold = dir_ / "hold-wineboot";
  if (c.during_wineboot) {
    test::write_file(hold, "");
    play.wine_setup->environment["STANDIN_WINEBOOT_HOLD"] = hold.string();
    play.wine_setup->limits.wineboot = 60s;  // only a broken build waits this long
  }

  // The worker marks steps; the helper thread may be the one that stops.
  std::mutex mutex;
  std::vector<std::string> steps;
  std::optional<std::map<std::string, std::uintmax_t>> at_stop;
  std::optional<std::size_t> steps_at_stop;
  const auto stop_now = [&] {
    std::lock_guard lock(mutex);
    if (at_stop) return;
    at_stop = folder_contents(data(), c.left_out);
    steps_at_stop = steps.size();
    recorder.control->request_stop();
  };
  const Reporter recording = recorder.reporter();
  play.reporter = Reporter{recorder.state,
                           [&, recording] {
                             recording.wake();
                             if (c.at_phase && c.at_phase(recorder.phases->back())) stop_now();
                           },
                           recorder.control};
  recorder.state->set_step_observer([&](const StepBegun& step) {
    {
      std::lock_guard lock(mutex);
      steps.push_back(step.name);
    }
    if (c.at_step && step.name == c.at_step) stop_now();
  });
  std::thread closer;
  if (c.during_wineboot) {
    closer = std::thread([&] {
      // The wineboot's number appears once it holds; the bound only keeps a broken
      // build from hanging the run.
      const fs::path pid = data() / "prefix" / "wineboot.pid";
      const auto until = std::chrono::steady_clock::now() + 60s;
      std::error_code error;
      while (!(fs::file_size(pid, error) > 0 && !error) && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(10ms);
      stop_now();
    });
  }

  const std::string err = run(play);
  if (closer.joinable()) closer.join();
  fs::remove(hold);

  ASSERT_TRUE(at_stop) << "never stopped";
  ASSERT_FALSE(recorder.control->checkpoint());
  ASSERT_FALSE(steps.empty());
  EXPECT_EQ(steps.back(), c.last_step) << ::testing::PrintToString(steps);
  EXPECT_EQ(steps.size(), *steps_at_stop) << "a step began after the stop: " << steps.back();
  EXPECT_EQ(folder_contents(data(), c.left_out), *at_stop);
  EXPECT_EQ(err.find("game wrapper started"), std::string::npos) << err;
  EXPECT_FALSE(fs::exists(data() / "game.log"));
  EXPECT_TRUE(recorder.all<Phase::Started>().empty());
  EXPECT_TRUE(recorder.all<Phase::Failed>().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Checkpoints, CheckpointStopTest,
    ::testing::Values(
        CheckpointCase{"DuringVerification",
                       [](const Phase& phase) { return phase.is<Phase::Checking>(); },
                       nullptr,
                       false,
                       "verifying files",
                       {}},
        CheckpointCase{"DuringTheDownload",
                       [](const Phase& phase) { return phase.is<Phase::Downloading>(); },
                       nullptr,
                       false,
                       "downloading files",
                       {}},
        CheckpointCase{"DuringTheUnpack",
                       [](const Phase& phase) {
                         const auto* busy = phase.get_if<Phase::Busy>();
                         return busy && busy->text == "Unpacking the Windows runtime...";
                       },
                       nullptr,
                       false,
                       "Unpacking the Windows runtime...",
                       {}},
        // The stop's own end of the prefix's server leaves the stand-in's note.
        CheckpointCase{
            "DuringWinebootsWait", nullptr, nullptr, true, SETTING_UP_PREFIX, {"wineserver-k.log"}},
        CheckpointCase{"JustBeforeTheGameStart",
                       nullptr,
                       "Starting the game...",
                       false,
                       "Starting the game...",
                       {}}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

// Without a thread to run on, the Play never begins and the window hears why: from a
// job without an owner, and from an owner that is stopping and starts nothing.
TEST(StartPlayTest, APlayWithoutAThreadSaysSo) {
  ThreadOwner stopping;
  stopping.request_stop();
  for (ThreadOwner* owner : {static_cast<ThreadOwner*>(nullptr), &stopping}) {
    test::RecordingReporter recorder;
    PlayJob job;
    job.reporter = recorder.reporter();
    job.control = recorder.control;
    job.threads = owner;
    start_play(job);
    ASSERT_EQ(recorder.phases->size(), 1u);
    EXPECT_EQ(
        recorder.phases->back(),
        Phase(Phase::Failed{"Play could not start: the system gave the launcher no thread."}));
  }
}

// The owner's stop (the launcher closing) stops a Play on its thread as the window's
// control does: held at the sign-in, it ends quietly once the owner stops.
TEST_F(PlayStepsLogTest, AStopOfTheOwnerStopsThePlayOnItsThread) {
  FakeGameServer server(game_source(), runtime_source());
  server.add_account("alice", "secret1");
  server.hold_once("/api/login");
  RecordingReporter recorder;
  ThreadOwner owner;
  PlayJob play = job({server.url()}, recorder);
  play.threads = &owner;
  start_play(play);
  const auto until = std::chrono::steady_clock::now() + 60s;
  while (!server.held_arrived() && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(5ms);
  ASSERT_TRUE(server.held_arrived());
  owner.request_stop();
  server.release_held();
  ASSERT_TRUE(owner.join_for(60s));
  EXPECT_FALSE(recorder.control->checkpoint());
  EXPECT_FALSE(server.arrivals().empty());
  for (const auto& request : server.arrivals())
    EXPECT_NE(request.path.rfind("/client/", 0), 0u) << request.path;
  EXPECT_TRUE(recorder.all<Phase::Started>().empty());
  EXPECT_TRUE(recorder.all<Phase::Failed>().empty());
}

}  // namespace
}  // namespace ember
