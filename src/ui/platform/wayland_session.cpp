#include "ui/platform/wayland_session.h"

#include <SDL.h>

#include <cstdlib>
#include <string_view>

namespace ember {
namespace {

constexpr const char* APP_ID_VARIABLE = "SDL_VIDEO_WAYLAND_WMCLASS";

}  // namespace

const char* video_drivers_for(const char* wayland_display) {
  const bool wayland_session = wayland_display != nullptr && *wayland_display != '\0';
  return wayland_session ? "wayland,x11" : "x11,wayland";
}

WaylandAppIdScope::WaylandAppIdScope() {
  if (std::getenv(APP_ID_VARIABLE) != nullptr) return;  // the user's choice stands
  set_here_ = setenv(APP_ID_VARIABLE, WAYLAND_APP_ID, 0) == 0;
}

WaylandAppIdScope::~WaylandAppIdScope() {
  if (set_here_) unsetenv(APP_ID_VARIABLE);
}

bool on_wayland() {
  const char* driver = SDL_GetCurrentVideoDriver();
  return driver != nullptr && std::string_view(driver) == "wayland";
}

void settle_wayland_window(SDL_Window* window, int width, int height) {
  if (!on_wayland()) return;
  // xdg_toplevel's minimum equal to its maximum is how Wayland says "fixed size":
  // compositors and libdecor then offer no maximize, and a double click on the title
  // bar does not stretch the window.
  SDL_SetWindowMinimumSize(window, width, height);
  SDL_SetWindowMaximumSize(window, width, height);
  // The configure that maps the window (and libdecor's frame around it) is handled
  // here rather than at the first wait for input, which may not come for a while.
  SDL_PumpEvents();
}

}  // namespace ember
