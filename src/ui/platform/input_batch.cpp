/*
 * Splits SDL's events into per-frame batches by remembering whether the current batch holds a
 * press or a release.
 */
#include "ui/platform/input_batch.h"

#include <SDL.h>

namespace ember {

bool InputBatch::starts_next_frame(const SDL_Event& event) {
  const bool press = event.type == SDL_KEYDOWN || event.type == SDL_MOUSEBUTTONDOWN;
  const bool release = event.type == SDL_KEYUP || event.type == SDL_MOUSEBUTTONUP;
  // For example, key down then key up: the up finds pressed_ set and opens the next batch.
  if ((release && pressed_) || (press && (pressed_ || released_))) return true;
  pressed_ |= press;
  released_ |= release;
  return false;
}

}  // namespace ember
