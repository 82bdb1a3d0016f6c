#pragma once
// The window's event loop: takes SDL's events in batches, one batch per frame, and
// says when the next frame is due. A frame is painted once at the start (twice on
// Wayland); afterwards only after input, a wake-up from a background thread, or
// REPAINT_INTERVAL after the start of a frame that asked to be followed by another
// (while busy).

#include <SDL.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "ui/app/frame.h"
#include "ui/platform/input_batch.h"
#include "ui/platform/window_waker.h"

namespace ember {

class FramePainter;

class WindowEvents {
 public:
  using Clock = std::chrono::steady_clock;

  // Registers the wake-up event. `painter` hears when the window lost what it showed.
  WindowEvents(SDL_Window* window, FramePainter& painter);

  // Wakes the loop from any thread; handed to the background reporters.
  std::function<void()> wake_function() const;
  // Waits until the next frame is due, taking the events that belong to it. False once
  // the window was closed or a frame asked to close it.
  bool next_frame();
  // What the frame just painted asked for; `started` is when it began, so painting
  // time does not stretch the interval.
  void frame_painted(const FrameRequests& requests, Clock::time_point started);
  // The window is going: a wake-up from now on does nothing.
  void close() { waker_->close(); }

 private:
  // The next event: the one held over from the last batch, any queued one while a frame
  // is due, otherwise the first to arrive before the busy repaint, or at all.
  bool wait_for_event(SDL_Event& event);
  // Takes events until the queue is empty or one belongs to the next frame.
  void take_batch(SDL_Event event);
  void take(const SDL_Event& event);
  void take_input(const SDL_Event& event);
  void frame_at_least(int count) { frames_due_ = std::max(frames_due_, count); }

  SDL_Window* window_;
  FramePainter& painter_;
  std::uint32_t wake_event_;
  std::shared_ptr<WindowWaker> waker_;
  InputBatch batch_;
  int frames_due_ = 1;             // paint once at the start (twice on Wayland)
  std::optional<SDL_Event> held_;  // the event that opens the next frame's batch
  bool repaint_wanted_ = false;    // a busy frame asked to be followed by another
  Clock::time_point repaint_at_{};
  bool running_ = true;
};

}  // namespace ember
