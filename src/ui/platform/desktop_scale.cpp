#include "ui/platform/desktop_scale.h"

#include <SDL.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <string>

#include <imgui.h>

#include "ui/screen/screen_layout.h"

namespace ember {
namespace {

constexpr float BASE_DPI = 96;
constexpr std::string_view XFT_DPI = "Xft.dpi:";

float clamp_scale(float scale) {
  if (!std::isfinite(scale)) return 1;
  return std::clamp(scale, 1.0f, MAX_DESKTOP_SCALE);
}

// A whole number from 1 up, as GTK reads it; nothing else counts.
float whole_scale(const char* text) {
  if (text == nullptr || *text == '\0') return 0;
  char* end = nullptr;
  const long value = std::strtol(text, &end, 10);
  if (*end != '\0' || value < 1) return 0;
  return static_cast<float>(std::min<long>(value, static_cast<long>(MAX_DESKTOP_SCALE)));
}

// The value of the `Xft.dpi` line of a resource string, or 0.
float xft_dpi(std::string_view resources) {
  std::size_t at = 0;
  while (at < resources.size()) {
    std::size_t end = resources.find('\n', at);
    if (end == std::string_view::npos) end = resources.size();
    const std::string_view line = resources.substr(at, end - at);
    at = end + 1;
    if (!line.starts_with(XFT_DPI)) continue;
    const std::string value(line.substr(XFT_DPI.size()));
    char* stop = nullptr;
    const double dpi = std::strtod(value.c_str(), &stop);
    if (stop == value.c_str()) return 0;
    for (; *stop != '\0'; ++stop)
      if (*stop != ' ' && *stop != '\t') return 0;
    return dpi > 0 ? static_cast<float>(dpi) : 0;
  }
  return 0;
}

}  // namespace

float desktop_scale_from(const char* gdk_scale, std::string_view x_resources) {
  if (const float whole = whole_scale(gdk_scale); whole > 0) return whole;
  const float dpi = xft_dpi(x_resources);
  if (dpi <= 0) return 1;
  // Quarter steps: a screen set to 98 dpi is a scale of 1, not 1.02 with every glyph
  // and line a fraction of a pixel off.
  return clamp_scale(std::round(dpi / BASE_DPI * 4) / 4);
}

float x11_desktop_scale() {
  const char* gdk_scale = std::getenv("GDK_SCALE");
  if (whole_scale(gdk_scale) > 0) return desktop_scale_from(gdk_scale, {});

  using OpenDisplay = void* (*)(const char*);
  using ResourceString = char* (*)(void*);
  using CloseDisplay = int (*)(void*);
  void* library = SDL_LoadObject("libX11.so.6");
  if (library == nullptr) return 1;
  const auto open = reinterpret_cast<OpenDisplay>(SDL_LoadFunction(library, "XOpenDisplay"));
  const auto resources =
      reinterpret_cast<ResourceString>(SDL_LoadFunction(library, "XResourceManagerString"));
  const auto close = reinterpret_cast<CloseDisplay>(SDL_LoadFunction(library, "XCloseDisplay"));
  float scale = 1;
  if (open != nullptr && resources != nullptr && close != nullptr) {
    if (void* display = open(nullptr)) {
      // The string belongs to the connection: read before it closes.
      if (const char* text = resources(display)) scale = desktop_scale_from(nullptr, text);
      close(display);
    }
  }
  SDL_UnloadObject(library);
  return scale;
}

WindowPlacement place_window(float desktop_scale, float logical_width, float logical_height,
                             ScreenArea usable) {
  const auto size_at = [&](float scale) {
    return ScreenArea{0, 0, static_cast<int>(std::lround(logical_width * scale)),
                      static_cast<int>(std::lround(logical_height * scale))};
  };
  // Down from the desktop's own step, never up: a window larger than the desktop asks
  // for would not look like the desktop's other windows.
  for (float scale = std::floor(clamp_scale(desktop_scale) * 4) / 4; scale >= 1; scale -= 0.25f) {
    ScreenArea window = size_at(scale);
    if (window.width > usable.width || window.height > usable.height) continue;
    window.x = usable.x + (usable.width - window.width) / 2;
    window.y = usable.y + (usable.height - window.height) / 2;
    return {scale, window};
  }
  ScreenArea window = size_at(1);
  window.x = usable.x;
  window.y = usable.y;
  return {1, window};
}

void apply_desktop_scale(ImGuiIO& io, float scale) {
  if (scale == 1) return;
  io.DisplaySize = ImVec2(WINDOW_WIDTH, WINDOW_HEIGHT);
  io.DisplayFramebufferScale = ImVec2(scale, scale);
  if (io.MousePos.x != -FLT_MAX && io.MousePos.y != -FLT_MAX)
    io.MousePos = ImVec2(io.MousePos.x / scale, io.MousePos.y / scale);
}

}  // namespace ember
