#pragma once
// The desktop's scale on X11, where SDL draws a window at one physical pixel per
// logical pixel whatever the screen: the launcher opens its window that much larger
// and paints its 1000 x 660 logical layout into it, with fonts and the logo rasterised
// at the physical size. On Wayland SDL reports the output's scale through the
// drawable's size by itself, and none of this applies.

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

// After the toolkit's backend has read the window for a new frame: the display is the
// logical size at `scale` physical pixels per logical pixel, and the pointer is in
// logical pixels. Nothing changes at scale 1.
void apply_desktop_scale(ImGuiIO& io, float scale);

}  // namespace ember
