/*
 * Exercises ThreadOwner, which starts threads that each receive a std::stop_token, sends one
 * request_stop to all of them, and joins them within a time bound through join_for. The tests
 * check several things. running() counts threads not yet joined. join_for returns false and leaves
 * a blocked thread counted when the bound passes. start refuses once a stop was requested. An
 * owned thread may call start itself. A stop callback run during request_stop can call running()
 * and return.
 */
#include "base/thread_owner.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>

namespace ember {
namespace {

using namespace std::chrono_literals;

TEST(ThreadOwner, StopReachesEveryThreadAndTheyAreJoined) {
  ThreadOwner owner;
  std::atomic<int> stopped{0};
  for (int i = 0; i < 3; ++i) {
    // Each thread polls its token instead of blocking, so the stop request alone ends it; the
    // shared counter reaching 3 shows every thread saw it.
    ASSERT_TRUE(owner.start([&stopped](const std::stop_token& token) {
      while (!token.stop_requested()) std::this_thread::sleep_for(1ms);
      ++stopped;
    }));
  }
  EXPECT_EQ(owner.running(), 3u);
  owner.request_stop();
  EXPECT_TRUE(owner.join_for(10s));
  EXPECT_EQ(stopped.load(), 3);
  EXPECT_EQ(owner.running(), 0u);
}

TEST(ThreadOwner, AThreadNoTokenReachesOutlastsTheBound) {
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  ThreadOwner owner;
  // This thread ignores its token and waits on the shared future, so request_stop cannot end it
  // until release is set below.
  ASSERT_TRUE(owner.start([released](const std::stop_token&) { released.wait(); }));
  ASSERT_TRUE(owner.start([](const std::stop_token&) {}));
  owner.request_stop();
  // The quick one is joined; the blocked one is still there past the bound.
  EXPECT_FALSE(owner.join_for(50ms));
  EXPECT_EQ(owner.running(), 1u);
  release.set_value();
  EXPECT_TRUE(owner.join_for(10s));
}

TEST(ThreadOwner, NothingStartsOnceStopping) {
  ThreadOwner owner;
  owner.request_stop();
  bool ran = false;
  EXPECT_FALSE(owner.start([&ran](const std::stop_token&) { ran = true; }));
  // No thread was ever started, so join_for has nothing to wait for and succeeds even with a zero
  // bound.
  EXPECT_TRUE(owner.join_for(0s));
  EXPECT_FALSE(ran);
}

TEST(ThreadOwner, AnOwnedThreadMayStartAnother) {
  ThreadOwner owner;
  std::promise<void> second_ran;
  auto done = second_ran.get_future();
  ASSERT_TRUE(owner.start([&owner, &second_ran](const std::stop_token&) {
    // start is called from inside one of the owner's own threads; the test passes only if that
    // nested call returns true and the new thread runs.
    EXPECT_TRUE(owner.start([&second_ran](const std::stop_token&) { second_ran.set_value(); }));
  }));
  EXPECT_EQ(done.wait_for(10s), std::future_status::ready);
  EXPECT_TRUE(owner.join_for(10s));
}

// A stop callback runs in the thread that asks for the stop; one that asks the owner
// anything must not wait for a lock its own caller holds.
TEST(ThreadOwner, AStopCallbackMayAskTheOwner) {
  ThreadOwner owner;
  std::promise<void> registered;
  std::atomic<std::size_t> seen_running{0};
  ASSERT_TRUE(owner.start([&owner, &registered, &seen_running](const std::stop_token& token) {
    const std::stop_callback on_stop(token, [&] { seen_running = owner.running(); });
    registered.set_value();
    while (!token.stop_requested()) std::this_thread::sleep_for(1ms);
  }));
  registered.get_future().wait();
  // request_stop runs on a separate thread so that a callback that never returns shows up as a
  // timeout here, not as a hung test.
  auto stopping = std::async(std::launch::async, [&owner] { owner.request_stop(); });
  ASSERT_EQ(stopping.wait_for(10s), std::future_status::ready);
  // The callback ran inside request_stop and saw the thread still counted, since it had not been
  // joined yet.
  EXPECT_EQ(seen_running.load(), 1u);
  EXPECT_TRUE(owner.join_for(10s));
}

}  // namespace
}  // namespace ember
