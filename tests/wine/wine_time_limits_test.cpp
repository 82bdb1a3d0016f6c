// Wine steps that never end: each has its time, after which its whole process group
// is ended. wineboot and wine --version then fail Play with a sentence naming the step;
// a wineserver that will not go is cut off and the prefix check decides.

#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "base/process.h"
#include "base/time_limit_text.h"
#include "eventually.h"
#include "runtime_builder.h"
#include "wine/provision_runtime.h"
#include "wine/wine_prefix.h"
#include "wine_fixture.h"

namespace ember::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// A process that has ended and been reaped (or waits as a zombie for init to reap it).
bool gone(pid_t pid) {
  return eventually(
      5s,
      [&] {
        if (kill(pid, 0) != 0) return true;
        std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
        std::string pid_text, name, state;
        return static_cast<bool>(stat >> pid_text >> name >> state) && state == "Z";
      },
      20ms);
}

pid_t pid_in(const fs::path& file) {
  long pid = 0;
  const bool named = eventually(
      5s,
      [&] {
        std::ifstream in(file);
        return in >> pid && pid > 0;
      },
      20ms);
  return named ? static_cast<pid_t>(pid) : -1;
}

class WineTimeLimitsTest : public WineFixture {
 protected:
  WineTimeLimitsTest() {
    setup.limits.version = 300ms;
    setup.limits.wineboot = 300ms;
    setup.limits.server_wait = 300ms;
  }
};

TEST_F(WineTimeLimitsTest, AWinebootThatNeverEndsFailsWithItsTimeAndLeavesNothingRunning) {
  install_standin_wine(setup.runtime, WineVariant::BootHangs);
  const auto started = Clock::now();
  auto outcome = prepare_prefix(game, recorder(), setup);
  ASSERT_FALSE(outcome);
  EXPECT_EQ(outcome.error(),
            "Could not create the Wine prefix (wineboot did not finish within 300 milliseconds).");
  EXPECT_LT(Clock::now() - started, 10s);
  const pid_t helper = pid_in(setup.prefix / "wineboot-helper.pid");
  ASSERT_GT(helper, 0);
  EXPECT_TRUE(gone(helper)) << "wineboot's own helper still runs";
  // What runs of the prefix in sessions of its own is ended by its server.
  EXPECT_EQ(read_file(setup.prefix / "wineserver-k.log"), "ended\n");
}

TEST_F(WineTimeLimitsTest, AWineserverThatNeverGoesIsCutOffAndTheLaunchGoesOn) {
  install_standin_wine(setup.runtime, WineVariant::ServerWaitHangs);
  auto outcome = prepare_prefix(game, recorder(), setup);
  ASSERT_TRUE(outcome) << outcome.error();
  EXPECT_TRUE(fs::exists(setup.prefix / "system.reg"));
  const pid_t server = pid_in(setup.prefix / "wineserver.pid");
  ASSERT_GT(server, 0);
  EXPECT_TRUE(gone(server));
  EXPECT_EQ(read_file(setup.prefix / "wineserver-k.log"), "ended\n");
}

TEST_F(WineTimeLimitsTest, AWineVersionThatNeverEndsFailsWithItsTime) {
  install_standin_wine(setup.runtime, WineVariant::VersionHangs);
  auto outcome = check_wine_starts(setup);
  ASSERT_FALSE(outcome);
  EXPECT_EQ(outcome.error(),
            "Wine does not start on this system (wine --version did not "
            "finish within 300 milliseconds).");
}

TEST(TimeLimitTextTest, ReadsAsASentenceWould) {
  EXPECT_EQ(describe_time_limit(60s), "1 minute");
  EXPECT_EQ(describe_time_limit(10min), "10 minutes");
  EXPECT_EQ(describe_time_limit(1s), "1 second");
  EXPECT_EQ(describe_time_limit(90s), "90 seconds");
  EXPECT_EQ(describe_time_limit(1500ms), "1500 milliseconds");
}

TEST(RunToEndWithinTest, AQuickCommandIsNotDisturbed) {
  Command command;
  command.program = "/bin/sh";
  command.args = {"-c", "echo done; exit 3"};
  command.environment = {{"PATH", "/usr/bin:/bin"}};
  command.out = Stdio::capture();
  auto finished = run_to_end_within(command, 10s);
  ASSERT_TRUE(finished) << finished.error().message();
  EXPECT_FALSE(finished->timed_out);
  EXPECT_EQ(finished->out, "done\n");
  EXPECT_EQ(finished->status.describe(), "exit status: 3");
}

}  // namespace
}  // namespace ember::test
