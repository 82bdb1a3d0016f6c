// The wake-ups of the window's event loop, through SDL's real event queue (no display
// is needed for the queue alone).

#include <gtest/gtest.h>

#include <SDL.h>

#include "ui/platform/window_waker.h"

namespace ember {
namespace {

class WindowWakerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(SDL_Init(SDL_INIT_EVENTS), 0) << SDL_GetError();
    wake_event = SDL_RegisterEvents(1);
    SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
  }
  void TearDown() override { SDL_Quit(); }

  int queued_wakes() const {
    return SDL_PeepEvents(nullptr, 0, SDL_PEEKEVENT, wake_event, wake_event);
  }

  Uint32 wake_event = 0;
  WindowWaker waker{[this] {
    SDL_Event event{};
    event.type = wake_event;
    return SDL_PushEvent(&event) == 1;
  }};
};

TEST_F(WindowWakerTest, AFloodOfReportsLeavesRoomForThePlayersInput) {
  // A verification of many small files reports far faster than a frame is painted.
  for (int i = 0; i < 100'000; ++i) waker.wake();
  EXPECT_EQ(queued_wakes(), 1);

  // The window system's close request still gets into the queue.
  SDL_Event quit{};
  quit.type = SDL_QUIT;
  EXPECT_EQ(SDL_PushEvent(&quit), 1) << SDL_GetError();
}

TEST_F(WindowWakerTest, AWakeAfterTheWindowTookTheLastOneIsPostedAgain) {
  waker.wake();
  SDL_Event event;
  ASSERT_EQ(SDL_PollEvent(&event), 1);
  ASSERT_EQ(event.type, wake_event);
  waker.wake();  // before the window says it has taken it: one is still on its way
  EXPECT_EQ(queued_wakes(), 0);

  waker.taken();
  waker.wake();
  EXPECT_EQ(queued_wakes(), 1);

  SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
  waker.taken();
  waker.close();
  waker.wake();  // a report after the window has gone
  EXPECT_EQ(queued_wakes(), 0);
}

}  // namespace
}  // namespace ember
