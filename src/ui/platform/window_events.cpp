#include "ui/platform/window_events.h"

#include <algorithm>

#include <backends/imgui_impl_sdl.h>
#include <imgui.h>

#include "ui/app/frame_painter.h"
#include "ui/platform/wayland_session.h"

namespace ember {
namespace {

bool closes_window(const SDL_Event& event, SDL_Window* window) {
  if (event.type == SDL_QUIT) return true;
  return event.type == SDL_WINDOWEVENT && event.window.event == SDL_WINDOWEVENT_CLOSE &&
         event.window.windowID == SDL_GetWindowID(window);
}

bool exposes_window(const SDL_Event& event) {
  return event.type == SDL_WINDOWEVENT && event.window.event == SDL_WINDOWEVENT_EXPOSED;
}

// The backend asks SDL for the modifiers, which already reflect every event queued so
// far; the event's own copy is what held when this key moved.
void take_key_modifiers(const SDL_Event& event) {
  ImGuiIO& io = ImGui::GetIO();
  const Uint16 mod = event.key.keysym.mod;
  io.KeyCtrl = (mod & KMOD_CTRL) != 0;
  io.KeyShift = (mod & KMOD_SHIFT) != 0;
  io.KeyAlt = (mod & KMOD_ALT) != 0;
  io.KeySuper = (mod & KMOD_GUI) != 0;
}

}  // namespace

WindowEvents::WindowEvents(SDL_Window* window, FramePainter& painter)
    : window_(window), painter_(painter), wake_event_(SDL_RegisterEvents(1)) {
  // On Wayland the compositor answers the first commit (the output the surface entered,
  // its scale, libdecor's frame) only afterwards; a second frame, after the events
  // between them were taken, shows the window as settled by those answers without
  // waiting for input.
  if (on_wayland()) frames_due_ = 2;
  waker_ = std::make_shared<WindowWaker>([wake_event = wake_event_] {
    SDL_Event event{};
    event.type = wake_event;
    return SDL_PushEvent(&event) == 1;  // thread-safe by SDL's contract
  });
}

std::function<void()> WindowEvents::wake_function() const {
  return [waker = waker_] { waker->wake(); };
}

bool WindowEvents::next_frame() {
  while (running_) {
    SDL_Event event;
    if (wait_for_event(event)) take_batch(event);
    if (!running_) break;
    if (repaint_wanted_ && Clock::now() >= repaint_at_) frame_at_least(1);
    if (frames_due_ == 0) continue;
    --frames_due_;
    batch_.frame_done();
    return true;
  }
  return false;
}

void WindowEvents::frame_painted(const FrameRequests& requests, Clock::time_point started) {
  repaint_wanted_ = requests.repaint_soon;
  if (repaint_wanted_) repaint_at_ = started + REPAINT_INTERVAL;
  if (requests.close) running_ = false;
}

bool WindowEvents::wait_for_event(SDL_Event& event) {
  if (held_) {
    event = *held_;
    held_.reset();
    return true;
  }
  if (frames_due_ > 0) return SDL_PollEvent(&event) != 0;
  if (repaint_wanted_) {
    const auto wait = std::chrono::ceil<std::chrono::milliseconds>(repaint_at_ - Clock::now());
    const int ms = static_cast<int>(std::max<long long>(0, wait.count()));
    return SDL_WaitEventTimeout(&event, ms) != 0;
  }
  return SDL_WaitEvent(&event) != 0;
}

void WindowEvents::take_batch(SDL_Event event) {
  do {
    if (batch_.starts_next_frame(event)) {
      held_ = event;
      frame_at_least(1);
      return;
    }
    take(event);
  } while (SDL_PollEvent(&event) != 0);
}

void WindowEvents::take(const SDL_Event& event) {
  if (closes_window(event, window_)) running_ = false;
  if (exposes_window(event)) painter_.forget_shown();
  if (event.type == wake_event_) {
    waker_->taken();
    // While busy the next frame is at most 33 ms away and shows the latest report;
    // painting for every report instead would let a download of many small files
    // paint hundreds of frames a second where no vertical sync holds them back.
    if (!repaint_wanted_) frame_at_least(1);
  } else {
    take_input(event);
  }
}

void WindowEvents::take_input(const SDL_Event& event) {
  ImGui_ImplSDL2_ProcessEvent(&event);
  if (event.type == SDL_KEYDOWN || event.type == SDL_KEYUP) take_key_modifiers(event);
  // One frame acts on the input, the next shows what it changed (a click on a tab is
  // handled mid-frame, after parts of the screen were already painted).
  frames_due_ = 2;
}

}  // namespace ember
