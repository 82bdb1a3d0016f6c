#include "ui/platform/frame_damage.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace ember {
namespace {

// Bit for bit on purpose: any change of a vertex's bytes, even -0 for 0, means the
// pixels may differ, and a vertex has no padding.
bool same_vertex(const ImDrawVert& a, const ImDrawVert& b) {
  return std::memcmp(&a, &b, sizeof a) == 0;  // NOLINT(bugprone-suspicious-memory-comparison)
}

bool same_clip(const ImVec4& a, const ImVec4& b) {
  return a.x == b.x && a.y == b.y && a.z == b.z && a.w == b.w;
}

}  // namespace

class FrameDamage::Changes {
 public:
  Changes(ImVec2 origin, ImVec2 scale) : origin_(origin), scale_(scale) {}

  // Adds what changed from `was` to `now`. False when the two do not line up: only
  // the same triangles over vertices that may have moved can be compared; anything
  // else is painted whole.
  bool add(const List& was, const List& now) {
    if (was.indices != now.indices || was.vertices.size() != now.vertices.size() ||
        was.commands.size() != now.commands.size())
      return false;
    for (std::size_t c = 0; c < now.commands.size(); ++c) {
      const Command& a = was.commands[c];
      const Command& b = now.commands[c];
      const bool same_command = !a.callback && !b.callback && same_clip(a.clip, b.clip) &&
                                a.texture == b.texture && a.vtx_offset == b.vtx_offset &&
                                a.idx_offset == b.idx_offset && a.count == b.count;
      if (!same_command || !add_triangles(was, now, a, b)) return false;
    }
    return true;
  }

  // The box within the framebuffer; empty when nothing changed.
  PixelBox within(int width, int height) const {
    if (!any_) return PixelBox{};
    return PixelBox{std::clamp(box_.left, 0, width), std::clamp(box_.top, 0, height),
                    std::clamp(box_.right, 0, width), std::clamp(box_.bottom, 0, height)};
  }

 private:
  // Adds every triangle of one command whose vertices changed, where it was and where
  // it is; false when the command points outside its list.
  bool add_triangles(const List& was, const List& now, const Command& a, const Command& b) {
    for (unsigned i = 0; i + 3 <= b.count; i += 3) {
      const std::size_t at = std::size_t{b.idx_offset} + i;
      if (at + 3 > now.indices.size()) return false;
      ImDrawVert old_triangle[3];
      ImDrawVert new_triangle[3];
      bool changed = false;
      for (int k = 0; k < 3; ++k) {
        const std::size_t vertex = b.vtx_offset + now.indices[at + static_cast<std::size_t>(k)];
        if (vertex >= now.vertices.size()) return false;
        old_triangle[k] = was.vertices[vertex];
        new_triangle[k] = now.vertices[vertex];
        changed = changed || !same_vertex(old_triangle[k], new_triangle[k]);
      }
      if (!changed) continue;
      add_triangle(old_triangle, a.clip);
      add_triangle(new_triangle, b.clip);
    }
    return true;
  }

  // Grows the box by a triangle's bounds inside its clip rectangle, in physical pixels,
  // with a pixel to spare on every side for the rasteriser's rounding.
  void add_triangle(const ImDrawVert* v, const ImVec4& clip) {
    float left = std::min({v[0].pos.x, v[1].pos.x, v[2].pos.x});
    float top = std::min({v[0].pos.y, v[1].pos.y, v[2].pos.y});
    float right = std::max({v[0].pos.x, v[1].pos.x, v[2].pos.x});
    float bottom = std::max({v[0].pos.y, v[1].pos.y, v[2].pos.y});
    left = std::max(left, clip.x);
    top = std::max(top, clip.y);
    right = std::min(right, clip.z);
    bottom = std::min(bottom, clip.w);
    if (right < left || bottom < top) return;
    const PixelBox grown{static_cast<int>(std::floor((left - origin_.x) * scale_.x)) - 1,
                         static_cast<int>(std::floor((top - origin_.y) * scale_.y)) - 1,
                         static_cast<int>(std::ceil((right - origin_.x) * scale_.x)) + 1,
                         static_cast<int>(std::ceil((bottom - origin_.y) * scale_.y)) + 1};
    if (!any_) {
      box_ = grown;
      any_ = true;
      return;
    }
    box_.left = std::min(box_.left, grown.left);
    box_.top = std::min(box_.top, grown.top);
    box_.right = std::max(box_.right, grown.right);
    box_.bottom = std::max(box_.bottom, grown.bottom);
  }

  ImVec2 origin_;
  ImVec2 scale_;
  PixelBox box_;
  bool any_ = false;
};

std::vector<FrameDamage::List> FrameDamage::copy_lists(const ImDrawData& data) {
  std::vector<List> lists(static_cast<std::size_t>(std::max(0, data.CmdListsCount)));
  for (int n = 0; n < data.CmdListsCount; ++n) {
    const ImDrawList& list = *data.CmdLists[n];
    List& copy = lists[static_cast<std::size_t>(n)];
    copy.vertices.assign(list.VtxBuffer.begin(), list.VtxBuffer.end());
    copy.indices.assign(list.IdxBuffer.begin(), list.IdxBuffer.end());
    for (const ImDrawCmd& cmd : list.CmdBuffer) {
      copy.commands.push_back(Command{cmd.ClipRect, cmd.TextureId, cmd.VtxOffset, cmd.IdxOffset,
                                      cmd.ElemCount, cmd.UserCallback != nullptr});
    }
  }
  return lists;
}

std::optional<PixelBox> FrameDamage::compare(const ImDrawData& data, int width, int height) {
  std::vector<List> current = copy_lists(data);
  std::optional<PixelBox> damage;
  if (have_previous_ && previous_.size() == current.size()) {
    Changes changes(data.DisplayPos, data.FramebufferScale);
    bool lined_up = true;
    for (std::size_t n = 0; n < current.size() && lined_up; ++n)
      lined_up = changes.add(previous_[n], current[n]);
    if (lined_up) damage = changes.within(width, height);
  }
  previous_ = std::move(current);
  have_previous_ = true;
  return damage;
}

void clip_draw_data(ImDrawData& data, PixelBox box) {
  const ImVec2 origin = data.DisplayPos;
  const ImVec2 scale = data.FramebufferScale;
  const ImVec4 limit(origin.x + static_cast<float>(box.left) / scale.x,
                     origin.y + static_cast<float>(box.top) / scale.y,
                     origin.x + static_cast<float>(box.right) / scale.x,
                     origin.y + static_cast<float>(box.bottom) / scale.y);
  for (int n = 0; n < data.CmdListsCount; ++n) {
    for (ImDrawCmd& cmd : data.CmdLists[n]->CmdBuffer) {
      cmd.ClipRect.x = std::max(cmd.ClipRect.x, limit.x);
      cmd.ClipRect.y = std::max(cmd.ClipRect.y, limit.y);
      cmd.ClipRect.z = std::min(cmd.ClipRect.z, limit.z);
      cmd.ClipRect.w = std::min(cmd.ClipRect.w, limit.w);
    }
  }
}

}  // namespace ember
