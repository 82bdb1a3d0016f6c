#pragma once
// The desktop's scale on X11, where SDL draws a window at one physical pixel per
// logical pixel whatever the screen: the launcher opens its window that much larger
// and paints its 1000 x 660 logical layout into it, with fonts and the logo rasterised
// at the physical size. On Wayland SDL reports the output's scale through the
// drawable's size by itself, and only the placement below applies there (at scale 1).

#include <string_view>

struct ImGuiIO;

namespace ember {

inline constexpr float MAX_DESKTOP_SCALE = 4;

// The scale that GDK_SCALE (a whole number) states, else the one the X resource
// `Xft.dpi` states against 96 dpi, snapped to quarter steps; 1 where neither says
// anything usable. Never below 1 or above MAX_DESKTOP_SCALE.
float desktop_scale_from(const char* gdk_scale, std::string_view x_resources);

// The same from the environment and the resources of the X server that DISPLAY names
// (libX11 is loaded for this only; without it or the server, 1).
float x11_desktop_scale();

// A part of the screen in the units SDL sizes windows in: physical pixels on X11, the
// output's logical pixels on Wayland.
struct ScreenArea {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
  bool operator==(const ScreenArea&) const = default;
};

// The scale a window opens at and the area it opens in.
struct WindowPlacement {
  float scale = 1;
  ScreenArea window;
  bool operator==(const WindowPlacement&) const = default;
};

// The largest quarter step from the desktop's scale down to 1 at which the window, its
// logical size times that scale, fits the display's usable area, centred in it. A
// larger window would reach past the screen's edges and take the Play button with it.
// Where even scale 1 does not fit, the window opens at 1 at the usable area's top left
// corner, so that what is cut off is the right and bottom margin, not the form.
WindowPlacement place_window(float desktop_scale, float logical_width, float logical_height,
                             ScreenArea usable);

// After the toolkit's backend has read the window for a new frame: the display is the
// logical size at `scale` physical pixels per logical pixel, and the pointer is in
// logical pixels. Nothing changes at scale 1.
void apply_desktop_scale(ImGuiIO& io, float scale);

}  // namespace ember
