#include "progress/shared_state.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace ember {
namespace {

TEST(SharedStateTest, StartsCheckingWithNoPhaseAndNoServer) {
  SharedState state;
  auto snap = state.snapshot();
  EXPECT_FALSE(snap.server_url);
  EXPECT_TRUE(snap.server.is<ServerState::Checking>());
  EXPECT_FALSE(snap.phase);
  EXPECT_FALSE(state.busy());
}

TEST(SharedStateTest, ReportReplacesThePhaseThenWakesTheWindow) {
  auto state = std::make_shared<SharedState>();
  int wakes = 0;
  std::optional<Phase> seen_at_wake;
  Reporter reporter{state, [&] {
                      ++wakes;
                      // The lock must already be free when the window is woken.
                      seen_at_wake = state->phase();
                    }};
  reporter.report(Phase::Busy{"Signing in..."});
  reporter.report(Phase::Checking{"a.bin", 0, 2});
  EXPECT_EQ(wakes, 2);
  ASSERT_TRUE(seen_at_wake);
  EXPECT_EQ(*seen_at_wake, Phase(Phase::Checking{"a.bin", 0, 2}));
  EXPECT_TRUE(state->busy());
}

TEST(SharedStateTest, TheObserverSeesEveryPhaseStoredOnceTheLockIsFree) {
  auto state = std::make_shared<SharedState>();
  state->set_phase(Phase::Busy{"before anyone listened"});
  std::vector<Phase> seen;
  state->set_phase_observer([&](const Phase& phase) {
    // The log that listens here may look at the record: the lock must be free.
    EXPECT_EQ(state->phase(), phase);
    seen.push_back(phase);
  });
  // Both ways in: a reporter's report and a validation failure stored directly.
  Reporter{state, {}}.report(Phase::Busy{"Signing in..."});
  state->set_phase(Phase::Failed{"Enter your user name."});
  EXPECT_EQ(seen, (std::vector<Phase>{Phase::Busy{"Signing in..."},
                                      Phase::Failed{"Enter your user name."}}));
  EXPECT_EQ(state->phase(), Phase(Phase::Failed{"Enter your user name."}));

  state->set_phase_observer({});
  state->set_phase(Phase::Started{});
  EXPECT_EQ(seen.size(), 2u);
  EXPECT_EQ(state->phase(), Phase(Phase::Started{}));
}

TEST(SharedStateTest, OnlyFailedIsNotBusy) {
  const Phase phases[] = {Phase::Busy{"x"}, Phase::Checking{}, Phase::Downloading{},
                          Phase::Started{}};
  for (const auto& phase : phases) EXPECT_TRUE(phase.busy());
  EXPECT_FALSE(Phase(Phase::Failed{"no"}).busy());
}

TEST(SharedStateTest, SnapshotsAreWholeCopiesWhileWritersRace) {
  auto state = std::make_shared<SharedState>();
  std::atomic<bool> stop{false};
  std::thread writer([&] {
    for (std::uint64_t i = 0; !stop; ++i)
      state->set_phase(Phase::Downloading{"file-" + std::to_string(i), i, i, 0.0});
  });
  for (int i = 0; i < 2000; ++i) {
    auto snap = state->snapshot();
    if (!snap.phase) continue;
    const auto* d = snap.phase->get_if<Phase::Downloading>();
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->file, "file-" + std::to_string(d->done));
  }
  stop = true;
  writer.join();
}

// A step's start reaches its listener (the log) without touching the record the screen
// copies; without a record or a listener nothing happens.
TEST(SharedStateTest, AStepBegunReachesItsObserverAndLeavesThePhase) {
  auto state = std::make_shared<SharedState>();
  state->set_phase(Phase::Busy{"Checking the game files..."});
  std::vector<StepBegun> steps;
  state->set_step_observer([&](const StepBegun& step) {
    EXPECT_EQ(state->phase(), Phase(Phase::Busy{"Checking the game files..."}));
    steps.push_back(step);
  });
  const Reporter reporter{state, {}};
  reporter.begin_step("verifying files", 3);
  reporter.begin_step("downloading files");
  EXPECT_EQ(steps, (std::vector<StepBegun>{{"verifying files", 3}, {"downloading files"}}));
  EXPECT_EQ(state->phase(), Phase(Phase::Busy{"Checking the game files..."}));

  state->set_step_observer({});
  reporter.begin_step("unheard");
  Reporter{}.begin_step("nowhere");
  EXPECT_EQ(steps.size(), 2u);
}

// The typed fields count in a phase's equality: a retry, its cause, a patch and a
// percentage each make a different phase.
TEST(SharedStateTest, TypedFieldsTellPhasesApart) {
  const Phase::Downloading plain{"a.bin", 1, 2, 0.0};
  Phase::Downloading retried = plain;
  retried.retry = Phase::Retry{1, "reset"};
  Phase::Downloading other_cause = retried;
  other_cause.retry->cause = "timed out";
  Phase::Downloading patched = plain;
  patched.patch = true;
  const Phase distinct[] = {plain,
                            retried,
                            other_cause,
                            patched,
                            Phase::Busy{"Unpacking the Windows runtime..."},
                            Phase::Busy{"Unpacking the Windows runtime...", 40}};
  for (std::size_t a = 0; a < std::size(distinct); ++a)
    for (std::size_t b = 0; b < std::size(distinct); ++b)
      EXPECT_EQ(distinct[a] == distinct[b], a == b) << a << " " << b;
}

// Without a control nothing stops the work and a start simply runs.
TEST(SharedStateTest, AReporterWithoutAControlNeverStops) {
  const Reporter reporter = silent_reporter();
  EXPECT_TRUE(reporter.checkpoint());
  bool ran = false;
  EXPECT_TRUE(reporter.start_if_not_stopped([&] {
    ran = true;
    return PlayControl::StopAction{};
  }));
  EXPECT_TRUE(ran);
}

}  // namespace
}  // namespace ember
