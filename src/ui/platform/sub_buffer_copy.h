#pragma once
// Presents part of a frame: GLX_MESA_copy_sub_buffer copies one rectangle of the
// back buffer into the window and leaves the rest of the window as it was, so a
// frame in which little changed is painted and shown for that part alone.

#include "ui/platform/frame_damage.h"

namespace ember {

class SubBufferCopy {
 public:
  // Needs the window's OpenGL context current. `glx`: the context is a GLX one (SDL
  // on X11 with desktop OpenGL); otherwise partial presents are never available.
  static SubBufferCopy of_current_context(bool glx);

  bool available() const { return copy_ != nullptr; }
  // Copies `box` of the back buffer (physical pixels, origin at the top left) into
  // the window, whose framebuffer is `height` pixels tall.
  void present(PixelBox box, int height) const;

 private:
  using GetDisplay = void* (*)();
  using GetDrawable = unsigned long (*)();
  using Copy = void (*)(void*, unsigned long, int, int, int, int);

  GetDisplay current_display_ = nullptr;
  GetDrawable current_drawable_ = nullptr;
  Copy copy_ = nullptr;
};

}  // namespace ember
