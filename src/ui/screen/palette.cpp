/*
 * Picks the main button's three colours for each state, and derives that state from the button's
 * flags in the order inactive, then pressed, then hovered.
 */
#include "ui/screen/palette.h"

namespace ember {

ButtonColours button_colours(ButtonState state) {
  switch (state) {
    case ButtonState::Inactive: return {{30, 36, 28}, {70, 82, 66}, {50, 60, 48}};
    case ButtonState::Pressed: return {{10, 70, 8}, {20, 150, 18}, {10, 90, 8}};
    case ButtonState::Hovered: return {{16, 120, 12}, {40, 250, 40}, {60, 190, 40}};
    // Idle breaks out of the switch to the shared return below.
    case ButtonState::Idle: break;
  }
  return {{10, 90, 8}, {20, 215, 20}, {40, 150, 30}};
}

ButtonState button_state(bool clickable, bool held, bool hovered) {
  if (!clickable) return ButtonState::Inactive;
  if (held) return ButtonState::Pressed;
  if (hovered) return ButtonState::Hovered;
  return ButtonState::Idle;
}

}  // namespace ember
