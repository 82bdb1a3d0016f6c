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

// A stop and a start under the one lock: a stop that came first refuses the start; a
// stop asked while a start is under way returns only once that start is over, and ends
// the child it left behind (the stop action) exactly once; a withdrawn action never runs.
TEST(SharedStateTest, AStopAndAStartNeverOverlap) {
  auto state = std::make_shared<SharedState>();
  std::atomic<bool> inside{false};
  std::atomic<bool> started{false};
  int ended = 0;
  std::thread worker([&] {
    EXPECT_TRUE(state->start_unless_stopped([&] {
      inside = true;
      // Long enough for a stop that did not wait to be seen returning too early.
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      started = true;
      return SharedState::StopAction{[&] { ++ended; }};
    }));
  });
  while (!inside) std::this_thread::yield();
  state->request_stop();
  EXPECT_TRUE(started) << "the stop returned before the start it met had ended";
  worker.join();
  EXPECT_EQ(ended, 1);
  state->request_stop();
  EXPECT_EQ(ended, 1);

  bool ran = false;
  EXPECT_FALSE(state->start_unless_stopped([&] {
    ran = true;
    return SharedState::StopAction{};
  }));
  EXPECT_FALSE(ran);

  SharedState withdrawn;
  EXPECT_TRUE(
      withdrawn.start_unless_stopped([&] { return SharedState::StopAction{[&] { ++ended; }}; }));
  withdrawn.withdraw_stop_action();
  withdrawn.request_stop();
  EXPECT_EQ(ended, 1);
}

}  // namespace
}  // namespace ember
