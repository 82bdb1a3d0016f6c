#pragma once
// The per-frame operation: snapshot the shared record, decide on the view, the
// repaint and the close, and paint the screen.

#include <chrono>

#include "ui/app/launcher_app.h"
#include "ui/screen/fonts.h"

namespace ember {

// What a frame asks of the window loop.
struct FrameRequests {
  bool repaint_soon = false;  // paint again after REPAINT_INTERVAL
  bool close = false;
};

inline constexpr std::chrono::milliseconds REPAINT_INTERVAL{33};
inline constexpr float CLOSE_AFTER_STARTED_SECONDS = 2.5f;

// The timing decisions alone, for a frame at `now` with the phase the frame saw: paint
// again soon while that phase is a busy one. Records when Started was first seen.
FrameRequests frame_requests(LauncherApp& app, const std::optional<Phase>& phase,
                             std::chrono::steady_clock::time_point now);

// The whole frame; must run inside the toolkit's frame, with `time` the toolkit's
// seconds since the loop started. A submitted form starts its Play through the app's
// services.
FrameRequests update_frame(LauncherApp& app, const Fonts& fonts, double time);

}  // namespace ember
