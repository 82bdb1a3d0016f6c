#include "ui/window.h"

#include <SDL.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <optional>
#include <string_view>

#include <imgui.h>
#include <backends/imgui_impl_opengl3.h>
#include <backends/imgui_impl_sdl.h>

#include "store/settings_saver.h"
#include "ui/creation.h"
#include "ui/embedded_assets.h"
#include "ui/frame.h"
#include "ui/frame_damage.h"
#include "ui/image_decode.h"
#include "ui/input_batch.h"
#include "ui/screen_layout.h"
#include "ui/sub_buffer_copy.h"
#include "ui/window_waker.h"

namespace ember {
namespace {

constexpr const char* APP_NAME = "Emberfallow Online";
constexpr unsigned GL_SCISSOR_TEST = 0x0C11;
// How long a closed window's process still waits for the keyring to take the password.
constexpr std::chrono::minutes KEYRING_EXIT_WAIT{2};
using Clock = std::chrono::steady_clock;

int fail(const char* what) {
  std::fprintf(stderr, "Error: %s\n", what);
  std::fflush(stderr);
  return 1;
}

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

// Physical pixels per logical pixel, from the drawable's size (1 on X11, 2 on a
// doubled Wayland output).
float pixel_scale(SDL_Window* window) {
  int logical_w = 0;
  int logical_h = 0;
  int drawable_w = 0;
  int drawable_h = 0;
  SDL_GetWindowSize(window, &logical_w, &logical_h);
  SDL_GL_GetDrawableSize(window, &drawable_w, &drawable_h);
  if (logical_w <= 0 || drawable_w <= 0) return 1.0f;
  return std::max(1.0f, static_cast<float>(drawable_w) / static_cast<float>(logical_w));
}

bool closes_window(const SDL_Event& event, SDL_Window* window) {
  if (event.type == SDL_QUIT) return true;
  return event.type == SDL_WINDOWEVENT && event.window.event == SDL_WINDOWEVENT_CLOSE &&
         event.window.windowID == SDL_GetWindowID(window);
}

struct Shell {
  SDL_Window* window = nullptr;
  SDL_GLContext context = nullptr;
  bool toolkit = false;

  ~Shell() {
    if (toolkit) {
      ImGui_ImplOpenGL3_Shutdown();
      ImGui_ImplSDL2_Shutdown();
      ImGui::DestroyContext();
    }
    if (context) SDL_GL_DeleteContext(context);
    if (window) SDL_DestroyWindow(window);
    // No SDL_Quit: it would unload the OpenGL driver, and the process ends right
    // after this anyway. Memory the driver still holds then stays attributable to it
    // instead of turning into anonymous leaks in sanitizer builds.
  }
};

}  // namespace

int run_launcher() {
  SDL_SetHint(SDL_HINT_APP_NAME, APP_NAME);
  // Only real desktops: without them SDL would fall back to an offscreen driver and
  // run an invisible window forever. SDL_VIDEODRIVER in the environment still wins.
  SDL_SetHint(SDL_HINT_VIDEODRIVER, "x11,wayland");
  // A launcher has no business keeping the screen awake.
  SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");
  if (SDL_Init(SDL_INIT_VIDEO) != 0) return fail(SDL_GetError());
  Shell shell;

  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 0);
  SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
  // Not resizable: on X11 SDL pins the minimum and maximum size, which also takes the
  // maximize button away.
  shell.window = SDL_CreateWindow(APP_NAME, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                  static_cast<int>(WINDOW_WIDTH), static_cast<int>(WINDOW_HEIGHT),
                                  SDL_WINDOW_OPENGL | SDL_WINDOW_ALLOW_HIGHDPI);
  if (shell.window == nullptr) return fail(SDL_GetError());
  set_icon(shell.window);
  shell.context = SDL_GL_CreateContext(shell.window);
  if (shell.context == nullptr) return fail(SDL_GetError());
  SDL_GL_MakeCurrent(shell.window, shell.context);
  SDL_GL_SetSwapInterval(1);
  const GlFunctions gl = load_gl_functions();
  if (!gl.complete()) return fail("OpenGL functions are missing from the driver");
  // SDL makes a GLX context on X11 unless told to use EGL there.
  const char* driver = SDL_GetCurrentVideoDriver();
  const bool glx = driver != nullptr && std::string_view(driver) == "x11" &&
                   !SDL_GetHintBoolean(SDL_HINT_VIDEO_X11_FORCE_EGL, SDL_FALSE);
  const SubBufferCopy sub_buffer = SubBufferCopy::of_current_context(glx);
  FrameDamage damage;

  IMGUI_CHECKVERSION();
  ImGui::CreateContext();
  ImGui::GetIO().IniFilename = nullptr;  // the launcher persists nothing through the toolkit
  ImGui::GetIO().LogFilename = nullptr;
  ImGui_ImplSDL2_InitForOpenGL(shell.window, shell.context);
  ImGui_ImplOpenGL3_Init("#version 130");
  shell.toolkit = true;

  const Uint32 wake_event = SDL_RegisterEvents(1);
  auto waker = std::make_shared<WindowWaker>([wake_event] {
    SDL_Event event{};
    event.type = wake_event;
    return SDL_PushEvent(&event) == 1;  // thread-safe by SDL's contract
  });
  Created created = create_launcher(gl, pixel_scale(shell.window), [waker] { waker->wake(); });
  LauncherApp& app = created.app;

  // Paint once at the start; afterwards only after input, a wake, or while busy.
  int frames_due = 1;
  InputBatch batch;
  std::optional<SDL_Event> held;  // the event that opens the next frame's batch
  bool repaint_wanted = false;  // a busy frame asked to be followed by another
  Clock::time_point repaint_at{};
  bool running = true;
  while (running) {
    SDL_Event event;
    bool have_event = false;
    if (held) {
      event = *held;
      held.reset();
      have_event = true;
    } else if (frames_due > 0) {
      have_event = SDL_PollEvent(&event) != 0;
    } else if (repaint_wanted) {
      const auto wait = std::chrono::ceil<std::chrono::milliseconds>(repaint_at - Clock::now());
      const int ms = static_cast<int>(std::max<long long>(0, wait.count()));
      have_event = SDL_WaitEventTimeout(&event, ms) != 0;
    } else {
      have_event = SDL_WaitEvent(&event) != 0;
    }
    while (have_event) {
      if (batch.starts_next_frame(event)) {
        held = event;
        frames_due = std::max(frames_due, 1);
        break;
      }
      if (closes_window(event, shell.window)) running = false;
      if (event.type == SDL_WINDOWEVENT && event.window.event == SDL_WINDOWEVENT_EXPOSED) damage.forget();
      if (event.type == wake_event) {
        waker->taken();
        // While busy the next frame is at most 33 ms away and shows the latest report;
        // painting for every report instead would let a download of many small files
        // paint hundreds of frames a second where no vertical sync holds them back.
        if (!repaint_wanted) frames_due = std::max(frames_due, 1);
      } else {
        ImGui_ImplSDL2_ProcessEvent(&event);
        if (event.type == SDL_KEYDOWN || event.type == SDL_KEYUP) {
          // The backend asks SDL for the modifiers, which already reflect every event
          // queued so far; the event's own copy is what held when this key moved.
          ImGuiIO& io = ImGui::GetIO();
          const Uint16 mod = event.key.keysym.mod;
          io.KeyCtrl = (mod & KMOD_CTRL) != 0;
          io.KeyShift = (mod & KMOD_SHIFT) != 0;
          io.KeyAlt = (mod & KMOD_ALT) != 0;
          io.KeySuper = (mod & KMOD_GUI) != 0;
        }
        // One frame acts on the input, the next shows what it changed (a click on a
        // tab is handled mid-frame, after parts of the screen were already painted).
        frames_due = 2;
      }
      have_event = SDL_PollEvent(&event) != 0;
    }
    if (!running) break;
    if (repaint_wanted && Clock::now() >= repaint_at) frames_due = std::max(frames_due, 1);
    if (frames_due == 0) continue;
    --frames_due;

    batch.frame_done();
    const auto frame_start = Clock::now();
    ImGui_ImplOpenGL3_NewFrame();
    ImGui_ImplSDL2_NewFrame();
    ImGui::NewFrame();
    const FrameRequests requests = update_frame(app, created.fonts, ImGui::GetTime());
    ImGui::Render();
    const ImGuiIO& io = ImGui::GetIO();
    const int width = static_cast<int>(io.DisplaySize.x * io.DisplayFramebufferScale.x);
    const int height = static_cast<int>(io.DisplaySize.y * io.DisplayFramebufferScale.y);
    gl.viewport(0, 0, width, height);
    ImDrawData* draw_data = ImGui::GetDrawData();
    // Where the window can be updated in part, only what changed is painted and shown.
    std::optional<PixelBox> changed = damage.compare(*draw_data, width, height);
    if (!sub_buffer.available()) changed.reset();
    if (changed) {
      clip_draw_data(*draw_data, *changed);
      gl.enable(GL_SCISSOR_TEST);
      gl.scissor(changed->left, height - changed->bottom, changed->right - changed->left,
                 changed->bottom - changed->top);
    }
    gl.clear_color(0, 0, 0, 1);
    gl.clear(0x00004000);  // GL_COLOR_BUFFER_BIT
    if (changed) gl.disable(GL_SCISSOR_TEST);
    ImGui_ImplOpenGL3_RenderDrawData(draw_data);
    if (changed) {
      sub_buffer.present(*changed, height);
    } else {
      SDL_GL_SwapWindow(shell.window);
    }

    repaint_wanted = requests.repaint_soon;
    // Counted from the frame's start, so painting time does not stretch the interval.
    if (repaint_wanted) repaint_at = frame_start + REPAINT_INTERVAL;
    if (requests.close) running = false;
  }

  waker->close();
  if (app.logo) gl.delete_textures(1, &app.logo->id);
  // The window goes now; a password still on its way into the keyring (its prompt may
  // be open) is given a while longer before the process leaves without it.
  SDL_HideWindow(shell.window);
  const bool password_stored = system_settings_saver().wait_until_idle(KEYRING_EXIT_WAIT);
  // Background threads are never waited for. While one still holds the shared record
  // or waits for the keyring, or once a game was started (a thread waits for its
  // wrapper as long as the game runs, and may be ending just now), the process leaves
  // at once, so no static destructor or exit-time check runs under a live thread.
  const bool lookup_pending = app.password_lookup && !app.password_lookup->answer();
  if (app.shared.use_count() > 1 || lookup_pending || !password_stored || app.started_seen_at) {
    std::fflush(nullptr);
    std::_Exit(0);
  }
  return 0;
}

}  // namespace ember
