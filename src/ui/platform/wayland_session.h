#pragma once
// What the launcher does differently on a Wayland session. SDL is asked for Wayland
// first there, so that the window is drawn at the output's own scale instead of being
// enlarged by XWayland, with X11 kept as the fallback; the compositor learns the app id
// that names the desktop entry (and through it the icon), and the fixed size is stated
// as equal minimum and maximum so that no maximize is offered.

#include <optional>
#include <string>

struct SDL_Window;

namespace ember {

// The desktop entry's name without ".desktop", which Wayland compositors match against
// a window's app id to find its name and icon.
inline constexpr const char* WAYLAND_APP_ID = "online.emberfallow.Launcher";

// SDL's video drivers in the order the launcher tries them: Wayland first when
// WAYLAND_DISPLAY names a compositor, X11 first otherwise. Only real desktops: without
// them SDL would fall back to an offscreen driver and run an invisible window forever.
const char* video_drivers_for(const char* wayland_display);

// SDL 2.26 takes the Wayland app id from SDL_VIDEO_WAYLAND_WMCLASS when SDL's video
// starts, else from the executable's name. While this lives, the variable holds the
// launcher's app id, unless the user set it already; it is taken out again afterwards
// so that nothing the launcher starts (Wine, the game) inherits it. Only while no other
// thread runs: changing the environment is not safe beside a thread that reads it.
class WaylandAppIdScope {
 public:
  WaylandAppIdScope();
  ~WaylandAppIdScope();
  WaylandAppIdScope(const WaylandAppIdScope&) = delete;
  WaylandAppIdScope& operator=(const WaylandAppIdScope&) = delete;

 private:
  bool set_here_ = false;
};

// True when SDL's video runs on its Wayland driver.
bool on_wayland();

// Right after the window is created on Wayland: pins its size as both minimum and
// maximum, and lets SDL take the compositor's first configure (and libdecor its own),
// so that the first frame is committed to a configured surface and shows at once.
void settle_wayland_window(SDL_Window* window, int width, int height);

}  // namespace ember
