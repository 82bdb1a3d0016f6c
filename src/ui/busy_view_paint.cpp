/*
 * Draws one frame of the busy view's progress bar from its layout and phase: a framed dark trough,
 * a green fill sized by the phase, a sheen that moves with `time` while the phase has one, an orb
 * at each end, and the phase's sentence centred in its box.
 */
#include "ui/busy_view_paint.h"

#include <algorithm>

#include <imgui.h>

#include "ui/screen_text.h"
#include "ui/widgets.h"

namespace ember {

void paint_busy_view(ImDrawList* draw, const BusyLayout& layout, const Phase& phase, double time,
                     const Fonts& fonts) {
  const Rect bar = layout.bar;
  // Half the height makes the ends fully round; the frame, grown by 3, takes radius + 3 so its
  // corners follow the bar's, e.g. a 20-high bar gets 10 and its frame 13.
  const float radius = bar.height() / 2;
  const Rect frame = bar.grown(3);
  draw->AddRectFilled(ImVec2(frame.left, frame.top), ImVec2(frame.right, frame.bottom),
                      colour(palette::FRAME_BROWN), radius + 3);
  outline_rect(draw, frame, IM_COL32(120, 96, 64, 255), radius + 3);
  draw->AddRectFilled(ImVec2(bar.left, bar.top), ImVec2(bar.right, bar.bottom),
                      IM_COL32(2, 8, 2, 255), radius);

  // Capped at 1 so a phase that reports more than a full bar still draws a full one.
  const float fraction = std::min(1.0f, bar_fraction(phase));
  if (const auto fill = bar_fill(bar, fraction)) {
    const float mid = fill->centre().y;
    gradient_rect(draw, {fill->left, fill->top, fill->right, mid}, IM_COL32(40, 150, 30, 255),
                  IM_COL32(20, 220, 20, 255));
    gradient_rect(draw, {fill->left, mid, fill->right, fill->bottom}, IM_COL32(20, 220, 20, 255),
                  IM_COL32(10, 90, 8, 255));
    // A glint over the top 35% of the fill, fading to clear, laid over the two gradient halves.
    gradient_rect(draw,
                  {fill->left, fill->top + 1, fill->right, fill->top + 1 + 0.35f * fill->height()},
                  IM_COL32(200, 255, 200, 90), IM_COL32(200, 255, 200, 0));
    if (bar_has_sheen(phase)) {
      if (const auto sheen = sheen_rect(*fill, time)) {
        draw->AddRectFilled(ImVec2(sheen->left, sheen->top), ImVec2(sheen->right, sheen->bottom),
                            IM_COL32(220, 255, 200, 45));
      }
    }
  }
  orb(draw, layout.left_orb, layout.orb_radius, true);
  orb(draw, layout.right_orb, layout.orb_radius, true);

  plain_text(draw, layout.sentence, Align::Centre, busy_sentence(phase), fonts.plain14,
             IM_COL32(235, 235, 235, 255));
}

}  // namespace ember
