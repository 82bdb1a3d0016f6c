#include "weston_session.h"

#include <sys/stat.h>

#include <chrono>
#include <stdexcept>
#include <string>

#include "eventually.h"

namespace ember::test {
namespace {

using namespace std::chrono_literals;

constexpr const char* SOCKET = "wayland-test";
constexpr int OUTPUT_WIDTH = 1200, OUTPUT_HEIGHT = 800;

// A plain background, so that nothing of the desktop can pass for the window's black;
// no panel, so the whole output is desktop. No key repeat: a Wayland client repeats
// keys itself, by its own clock, and one slowed down (a sanitizer build on a busy
// machine) would see a typed key held long enough to repeat. weston 10 names no
// renderer option: its X11 backend draws with OpenGL (Mesa's llvmpipe here) unless
// told --use-pixman.
std::string weston_ini(int scale) {
  return "[core]\nbackend=x11-backend.so\nidle-time=0\n"
         "[keyboard]\nrepeat-rate=0\n"
         "[shell]\npanel-position=none\nbackground-color=0xff30406a\n"
         "[output]\nname=X1\nmode=" +
         std::to_string(OUTPUT_WIDTH) + "x" + std::to_string(OUTPUT_HEIGHT) +
         "\nscale=" + std::to_string(scale) + "\n";
}

// The X screen holds weston's output window whole at either scale.
std::string x_screen(int scale) {
  return std::to_string(OUTPUT_WIDTH * scale + 64) + "x" +
         std::to_string(OUTPUT_HEIGHT * scale + 64) + "x24";
}

}  // namespace

WestonSession::WestonSession(int scale) : scale_(scale), display_(x_screen(scale)) {
  const std::filesystem::path runtime = dir_ / "runtime";
  std::filesystem::create_directories(runtime);
  // Wayland libraries refuse a runtime folder others can read.
  chmod(runtime.c_str(), 0700);
  write_file(dir_ / "weston.ini", weston_ini(scale));
  Environment env = display_.environment();
  env["XDG_RUNTIME_DIR"] = runtime.string();
  weston_ = std::make_unique<LoggedProcess>(
      std::vector<std::string>{"weston", "--config=" + (dir_ / "weston.ini").string(),
                               std::string("--socket=") + SOCKET},
      env, dir_ / "weston.out", dir_ / "weston.log");
  const bool listening = eventually(
      30s, [&] { return std::filesystem::exists(runtime / SOCKET) || !weston_->running(); }, 50ms);
  if (!listening || !weston_->running()) throw std::runtime_error("weston did not start: " + log());
  // Its output is an X window of class "weston-1" (its title is set only as
  // _NET_WM_NAME, which xdotool's name search does not read).
  std::optional<std::string> window;
  eventually(
      30s,
      [&] {
        const ToolResult found = display_.xdotool({"search", "--classname", "^weston"});
        if (found.status == 0 && !found.output.empty())
          window = found.output.substr(0, found.output.find('\n'));
        return window.has_value();
      },
      50ms);
  if (!window) throw std::runtime_error("weston's output window did not appear: " + log());
  output_window_ = *window;
}

WestonSession::~WestonSession() = default;  // weston goes first, then its X server

Environment WestonSession::environment() const {
  Environment env = display_.environment();
  env["XDG_RUNTIME_DIR"] = (dir_ / "runtime").string();
  env["WAYLAND_DISPLAY"] = SOCKET;
  return env;
}

bool WestonSession::capture(const std::filesystem::path& png) const {
  return display_.capture(output_window_, png);
}

void WestonSession::click(int x, int y) const {
  display_.focus(output_window_);
  // weston's X11 backend moves its pointer by the X pointer's steps inside its window,
  // from where it believes the pointer to be, and starts believing it at the corner;
  // an X pointer that was already inside the window when weston started leaves the two
  // apart. A step to the far corner and back to the near one puts weston's pointer
  // against its own edge at the origin, so the move to the spot lands on it.
  display_.move(output_window_, OUTPUT_WIDTH * scale_ - 1, OUTPUT_HEIGHT * scale_ - 1);
  display_.move(output_window_, 0, 0);
  display_.click(output_window_, x, y);
}

void WestonSession::type(const std::string& text) const {
  display_.focus(output_window_);
  display_.type(text);
}

std::string WestonSession::log() const {
  std::error_code ignored;
  if (!std::filesystem::exists(dir_ / "weston.log", ignored)) return {};
  return read_file(dir_ / "weston.log");
}

}  // namespace ember::test
