#pragma once
// The window and what paints into it: SDL's video with the one fixed-size window, its
// OpenGL 3 context, the OpenGL calls the launcher makes itself and the toolkit's SDL
// and OpenGL backends. The shell takes them down in reverse order when it goes.

#include "base/result.h"
#include "ui/platform/gl_functions.h"
#include "ui/platform/sub_buffer_copy.h"

struct SDL_Window;

namespace ember {

class WindowShell {
 public:
  WindowShell() = default;
  WindowShell(const WindowShell&) = delete;
  WindowShell& operator=(const WindowShell&) = delete;
  ~WindowShell();

  // Opens SDL's video, the window, its context and the toolkit. A failure carries SDL's
  // description, or says that the driver lacks OpenGL functions the launcher calls.
  Outcome open();

  SDL_Window* window() const { return window_; }
  const GlFunctions& gl() const { return gl_; }
  const SubBufferCopy& sub_buffer() const { return sub_buffer_; }
  // Physical pixels per logical pixel: on X11 the scale the window was opened at;
  // elsewhere from the drawable's size (2 on a doubled Wayland output).
  float pixel_scale() const;
  // The scale the launcher applies itself (X11): the desktop's, or less where the window
  // would not fit the screen at it; 1 where SDL scales or none is asked.
  float desktop_scale() const { return desktop_scale_; }

 private:
  // SDL's video with the window and its context, on the driver the hint names.
  Outcome open_video();
  // Takes the window, its context and SDL's video down again, for another driver.
  void close_video();
  Outcome open_window();
  Outcome open_context();
  void open_toolkit();

  SDL_Window* window_ = nullptr;
  void* context_ = nullptr;  // SDL_GLContext
  bool toolkit_open_ = false;
  float desktop_scale_ = 1;
  GlFunctions gl_;
  SubBufferCopy sub_buffer_;
};

}  // namespace ember
