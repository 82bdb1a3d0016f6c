/*
 * Paints the busy view into one draw list, back to front: a framed rounded trough, then the fill
 * with layered gradients and an optional moving sheen. The two ringed orbs and the phase's
 * sentence, centred, follow. The layout supplies every rectangle; the phase decides the fill
 * fraction, whether the sheen runs, and the sentence.
 */
#include "ui/screen/busy_view_paint.h"

#include <algorithm>

#include <imgui.h>

#include "ui/screen/screen_text.h"
#include "ui/screen/widgets.h"

namespace ember {

void paint_busy_view(ImDrawList* draw, const BusyLayout& layout, const Phase& phase, double time,
                     const Fonts& fonts) {
  const Rect bar = layout.bar;
  const float radius = bar.height() / 2;
  // The frame is 3 pixels larger on every side, so its corner radius also grows by 3 to stay
  // concentric with the bar's.
  const Rect frame = bar.grown(3);
  draw->AddRectFilled(ImVec2(frame.left, frame.top), ImVec2(frame.right, frame.bottom),
                      colour(palette::FRAME_BROWN), radius + 3);
  outline_rect(draw, frame, colour(palette::BAR_FRAME_EDGE), radius + 3);
  draw->AddRectFilled(ImVec2(bar.left, bar.top), ImVec2(bar.right, bar.bottom),
                      colour(palette::BAR_TROUGH), radius);

  // Any fraction above 1 is cut to 1 before the fill rectangle is computed.
  const float fraction = std::min(1.0f, bar_fraction(phase));
  if (const auto fill = bar_fill(bar, fraction)) {
    // The fill splits at its vertical middle into two gradients. A gloss fading to transparent
    // then covers 35% of its height, starting one pixel below the top.
    const float mid = fill->centre().y;
    gradient_rect(draw, {fill->left, fill->top, fill->right, mid}, colour(palette::BAR_FILL_TOP),
                  colour(palette::BAR_FILL_MIDDLE));
    gradient_rect(draw, {fill->left, mid, fill->right, fill->bottom},
                  colour(palette::BAR_FILL_MIDDLE), colour(palette::BAR_FILL_BOTTOM));
    gradient_rect(draw,
                  {fill->left, fill->top + 1, fill->right, fill->top + 1 + 0.35f * fill->height()},
                  colour(palette::BAR_GLOSS), colour(palette::BAR_GLOSS, 0));
    if (bar_has_sheen(phase)) {
      // sheen_rect may give no rectangle for this time, and then no sheen is drawn.
      if (const auto sheen = sheen_rect(*fill, time)) {
        draw->AddRectFilled(ImVec2(sheen->left, sheen->top), ImVec2(sheen->right, sheen->bottom),
                            colour(palette::BAR_SHEEN));
      }
    }
  }
  orb(draw, layout.left_orb, layout.orb_radius, OrbCentre::Ringed);
  orb(draw, layout.right_orb, layout.orb_radius, OrbCentre::Ringed);

  plain_text(draw, layout.sentence, Align::Centre, busy_sentence(phase), fonts.plain14,
             colour(palette::BUSY_SENTENCE));
}

}  // namespace ember
