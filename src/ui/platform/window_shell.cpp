#include "ui/platform/window_shell.h"

#include <SDL.h>

#include <algorithm>
#include <cstdlib>
#include <string_view>

#include <backends/imgui_impl_opengl3.h>
#include <backends/imgui_impl_sdl.h>
#include <imgui.h>

#include "ui/platform/desktop_scale.h"
#include "ui/platform/embedded_assets.h"
#include "ui/platform/image_decode.h"
#include "ui/platform/wayland_session.h"
#include "ui/screen/screen_layout.h"

namespace ember {
namespace {

constexpr const char* APP_NAME = "Emberfallow Online";

Failure sdl_failure() { return Failure{ErrorCode::Internal, SDL_GetError()}; }

void set_icon(SDL_Window* window) {
  auto image = decode_png(icon_png());
  if (!image) return;  // the window manager's default icon then
  SDL_Surface* surface =
      SDL_CreateRGBSurfaceWithFormatFrom(image->pixels.data(), image->width, image->height, 32,
                                         image->width * 4, SDL_PIXELFORMAT_RGBA32);
  if (surface == nullptr) return;
  SDL_SetWindowIcon(window, surface);
  SDL_FreeSurface(surface);
}

// SDL makes a GLX context on X11 unless told to use EGL there.
bool context_is_glx() {
  const char* driver = SDL_GetCurrentVideoDriver();
  return driver != nullptr && std::string_view(driver) == "x11" &&
         !SDL_GetHintBoolean(SDL_HINT_VIDEO_X11_FORCE_EGL, SDL_FALSE);
}

// SDL_WINDOWPOS_CENTERED's display, the primary one.
constexpr int OPENING_DISPLAY = 0;

// The window at the largest scale up to `desktop_scale` that fits the part of the
// display that panels and docks leave free (on X11 the work area the window manager
// states, else the whole display).
WindowPlacement place_on_display(float desktop_scale) {
  SDL_Rect usable{};
  // SDL fails here only for a display that is not there; the empty area then gives the
  // designed size in the corner, the likeliest to fit whatever screen there is.
  if (SDL_GetDisplayUsableBounds(OPENING_DISPLAY, &usable) != 0) usable = SDL_Rect{};
  return place_window(desktop_scale, WINDOW_WIDTH, WINDOW_HEIGHT,
                      ScreenArea{usable.x, usable.y, usable.w, usable.h});
}

}  // namespace

WindowShell::~WindowShell() {
  if (toolkit_open_) {
    ImGui_ImplOpenGL3_Shutdown();
    ImGui_ImplSDL2_Shutdown();
    ImGui::DestroyContext();
  }
  if (context_) SDL_GL_DeleteContext(context_);
  if (window_) SDL_DestroyWindow(window_);
  // No SDL_Quit: it would unload the OpenGL driver, and the process ends right
  // after this anyway. Memory the driver still holds then stays attributable to it
  // instead of turning into anonymous leaks in sanitizer builds.
}

Outcome WindowShell::open() {
  SDL_SetHint(SDL_HINT_APP_NAME, APP_NAME);
  // SDL_VIDEODRIVER in the environment still wins over this hint.
  SDL_SetHint(SDL_HINT_VIDEODRIVER, video_drivers_for(std::getenv("WAYLAND_DISPLAY")));
  // A launcher has no business keeping the screen awake.
  SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");
  Outcome opened = open_video();
  if (!opened && on_wayland() && std::getenv("SDL_VIDEODRIVER") == nullptr) {
    // A compositor SDL could talk to but not open an OpenGL window on: XWayland, if
    // the session has it, still shows the launcher.
    close_video();
    SDL_SetHint(SDL_HINT_VIDEODRIVER, "x11");
    opened = open_video();
  }
  if (!opened) return opened;
  open_toolkit();
  return {};
}

Outcome WindowShell::open_video() {
  {
    const WaylandAppIdScope app_id;
    if (SDL_Init(SDL_INIT_VIDEO) != 0) return sdl_failure();
  }
  if (Outcome opened = open_window(); !opened) return opened;
  return open_context();
}

void WindowShell::close_video() {
  if (context_) SDL_GL_DeleteContext(context_);
  context_ = nullptr;
  if (window_) SDL_DestroyWindow(window_);
  window_ = nullptr;
  SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

Outcome WindowShell::open_window() {
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 0);
  SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
  // SDL on X11 does not scale: the window is opened at the desktop's scale, as far as
  // the screen has room, and the frame maps the logical layout onto it.
  const char* driver = SDL_GetCurrentVideoDriver();
  const bool x11 = driver != nullptr && std::string_view(driver) == "x11";
  const WindowPlacement placement = place_on_display(x11 ? x11_desktop_scale() : 1);
  desktop_scale_ = placement.scale;
  const ScreenArea& area = placement.window;
  // Not resizable: on X11 SDL pins the minimum and maximum size, which also takes the
  // maximize button away; on Wayland settle_wayland_window states the same.
  window_ = SDL_CreateWindow(APP_NAME, area.x, area.y, area.width, area.height,
                             SDL_WINDOW_OPENGL | SDL_WINDOW_ALLOW_HIGHDPI);
  if (window_ == nullptr) return sdl_failure();
  set_icon(window_);
  settle_wayland_window(window_, area.width, area.height);
  return {};
}

Outcome WindowShell::open_context() {
  context_ = SDL_GL_CreateContext(window_);
  if (context_ == nullptr) return sdl_failure();
  SDL_GL_MakeCurrent(window_, context_);
  SDL_GL_SetSwapInterval(1);
  gl_ = load_gl_functions();
  if (!gl_.complete())
    return Failure{ErrorCode::Internal, "OpenGL functions are missing from the driver"};
  sub_buffer_ = SubBufferCopy::of_current_context(context_is_glx());
  return {};
}

void WindowShell::open_toolkit() {
  IMGUI_CHECKVERSION();
  ImGui::CreateContext();
  ImGui::GetIO().IniFilename = nullptr;  // the launcher persists nothing through the toolkit
  ImGui::GetIO().LogFilename = nullptr;
  ImGui_ImplSDL2_InitForOpenGL(window_, context_);
  ImGui_ImplOpenGL3_Init("#version 130");
  toolkit_open_ = true;
}

float WindowShell::pixel_scale() const {
  if (desktop_scale_ != 1) return desktop_scale_;
  int logical_w = 0;
  int logical_h = 0;
  int drawable_w = 0;
  int drawable_h = 0;
  SDL_GetWindowSize(window_, &logical_w, &logical_h);
  SDL_GL_GetDrawableSize(window_, &drawable_w, &drawable_h);
  if (logical_w <= 0 || drawable_w <= 0) return 1.0f;
  return std::max(1.0f, static_cast<float>(drawable_w) / static_cast<float>(logical_w));
}

}  // namespace ember
