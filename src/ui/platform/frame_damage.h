#pragma once
// What changed on screen since the last frame, from the toolkit's draw data.
//
// A busy frame repaints the whole window every 33 ms, yet between two of them only
// the bar's sheen or fill and a text move. Under a software renderer every pixel
// painted and presented costs processor time, so where the window can be updated in
// part, only the part that changed is cleared, painted and presented: the same
// picture for a fraction of the work.

#include <optional>
#include <vector>

#include <imgui.h>

namespace ember {

// Physical pixels, origin at the top left, right and bottom exclusive.
struct PixelBox {
  int left = 0;
  int top = 0;
  int right = 0;
  int bottom = 0;
  bool empty() const { return right <= left || bottom <= top; }
  bool operator==(const PixelBox&) const = default;
};

class FrameDamage {
 public:
  // The part of the framebuffer (`width` x `height` physical pixels) that differs
  // between this frame's draw data and the one before, or nothing when the whole
  // frame has to be painted (the first frame, or draw commands that do not line up
  // with the last ones). An empty box: nothing changed. Remembers this frame.
  std::optional<PixelBox> compare(const ImDrawData& data, int width, int height);
  // The window lost what it showed (exposed): the next frame is painted whole.
  void forget() { have_previous_ = false; }

 private:
  struct Command {
    ImVec4 clip;
    ImTextureID texture = nullptr;
    unsigned vtx_offset = 0;
    unsigned idx_offset = 0;
    unsigned count = 0;
    bool callback = false;
  };
  struct List {
    std::vector<ImDrawVert> vertices;
    std::vector<ImDrawIdx> indices;
    std::vector<Command> commands;
  };
  class Changes;  // the box around the triangles that moved between two frames

  static std::vector<List> copy_lists(const ImDrawData& data);

  std::vector<List> previous_;
  bool have_previous_ = false;
};

// Narrows every command's clip rectangle to `box`, so the renderer paints nothing
// outside it and skips the commands that lie wholly outside.
void clip_draw_data(ImDrawData& data, PixelBox box);

}  // namespace ember
