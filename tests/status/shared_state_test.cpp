/*
 * Checks SharedState and its Reporter. A new state holds no server URL, a Checking server and no
 * phase. Each report replaces the phase and then calls the wake function, every phase but Failed
 * counts as busy, and snapshots taken while another thread writes never mix two writes.
 */
#include "status/shared_state.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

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
  // After two reports there must be two wakes, and the phase read at the last wake must be the
  // Checking one, which shows that report stores the phase before it wakes.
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
  // Each write builds file and done from the same i, so a snapshot torn between two writes, such
  // as file-5 with done 6, fails the check. Snapshots taken before the first write have no phase
  // and are skipped.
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

}  // namespace
}  // namespace ember
