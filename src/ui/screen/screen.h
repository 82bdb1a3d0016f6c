#pragma once
// The launcher's one screen, painted from scratch every frame: the logo, the form or
// the busy view, and the footer.

#include <optional>

#include "progress/phase.h"
#include "ui/app/launcher_app.h"
#include "ui/screen/fonts.h"
#include "ui/screen/screen_layout.h"

namespace ember {

struct ScreenInput {
  ScreenView view = ScreenView::Form;
  const std::optional<Phase>* phase = nullptr;
  const ServerState* server = nullptr;
  double time = 0;  // seconds since the loop started; drives the bar's sheen
};

// Paints into the current toolkit window, which covers the whole content area. A
// submitted form runs the form action.
void draw_screen(LauncherApp& app, const ScreenInput& input, const Fonts& fonts);

}  // namespace ember
