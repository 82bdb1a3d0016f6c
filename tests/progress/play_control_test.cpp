#include "progress/play_control.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include "progress/shared_state.h"

namespace ember {
namespace {

// The checkpoint passes until the stop and fails with the one sentence from then on,
// for the control itself and for a reporter that carries it.
TEST(PlayControlTest, TheCheckpointFailsWithStoppedOnceStopped) {
  auto control = std::make_shared<PlayControl>();
  const Reporter reporter{nullptr, {}, control};
  EXPECT_TRUE(control->checkpoint());
  EXPECT_TRUE(reporter.checkpoint());
  control->request_stop();
  for (const Outcome& checked : {control->checkpoint(), reporter.checkpoint()}) {
    ASSERT_FALSE(checked);
    EXPECT_EQ(checked.error(), STOPPED);
  }
  control->request_stop();  // never taken back, and a second stop changes nothing
  EXPECT_FALSE(control->checkpoint());
}

// A stop and a start under the one lock: a stop that came first refuses the start; a
// stop asked while a start is under way returns only once that start is over, and ends
// the child it left behind (the stop action) exactly once; a withdrawn action never runs.
TEST(PlayControlTest, AStopAndAStartNeverOverlap) {
  auto control = std::make_shared<PlayControl>();
  std::atomic<bool> inside{false};
  std::atomic<bool> started{false};
  int ended = 0;
  std::thread worker([&] {
    EXPECT_TRUE(control->start_if_not_stopped([&] {
      inside = true;
      // Long enough for a stop that did not wait to be seen returning too early.
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      started = true;
      return PlayControl::StopAction{[&] { ++ended; }};
    }));
  });
  while (!inside) std::this_thread::yield();
  control->request_stop();
  EXPECT_TRUE(started) << "the stop returned before the start it met had ended";
  worker.join();
  EXPECT_EQ(ended, 1);
  control->request_stop();
  EXPECT_EQ(ended, 1);

  bool ran = false;
  EXPECT_FALSE(control->start_if_not_stopped([&] {
    ran = true;
    return PlayControl::StopAction{};
  }));
  EXPECT_FALSE(ran);

  PlayControl withdrawn;
  EXPECT_TRUE(
      withdrawn.start_if_not_stopped([&] { return PlayControl::StopAction{[&] { ++ended; }}; }));
  withdrawn.withdraw_stop_action();
  withdrawn.request_stop();
  EXPECT_EQ(ended, 1);
}

}  // namespace
}  // namespace ember
