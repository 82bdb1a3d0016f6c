#pragma once
// Paints one frame and shows it: the toolkit's frame around the screen, then, where
// the window can be updated in part, only what changed since the frame before.

#include <optional>

#include "ui/app/frame.h"
#include "ui/app/launcher_app.h"
#include "ui/platform/frame_damage.h"
#include "ui/platform/window_shell.h"
#include "ui/screen/fonts.h"

namespace ember {

class FramePainter {
 public:
  explicit FramePainter(const WindowShell& shell) : shell_(shell) {}

  // Runs the frame and returns what it asks of the window loop.
  FrameRequests paint(LauncherApp& app, const Fonts& fonts);
  // The window lost what it showed (exposed): the next frame is painted whole.
  void forget_shown() { damage_.forget(); }

 private:
  // The part of the framebuffer to paint and show, with the draw data clipped to it,
  // or nothing when the whole frame is painted and swapped in.
  std::optional<PixelBox> part_to_paint(ImDrawData& data, int width, int height);
  void clear(const std::optional<PixelBox>& part, int height) const;
  void present(const std::optional<PixelBox>& part, int height) const;

  const WindowShell& shell_;
  FrameDamage damage_;
};

}  // namespace ember
