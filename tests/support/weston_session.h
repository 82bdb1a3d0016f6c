#pragma once
// A Wayland desktop for one test: weston with its X11 backend, nested in a private
// Xvfb, so that a launcher run with this session's environment talks Wayland to a real
// compositor with real decorations (libdecor's), input and output scale. Input goes in
// through the X server (xdotool on weston's window), and weston's window is where the
// screenshots come from.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "desktop_session.h"
#include "temp_dir.h"

namespace ember::test {

class WestonSession {
 public:
  // `scale`: the output's scale (1 or 2); the output is 1200 x 800 logical pixels.
  explicit WestonSession(int scale);
  ~WestonSession();
  WestonSession(const WestonSession&) = delete;
  WestonSession& operator=(const WestonSession&) = delete;

  int scale() const { return scale_; }
  // The X server weston draws into; an X11 client of the same session would open
  // its window here instead of inside weston.
  const VirtualDisplay& x_server() const { return display_; }
  // PATH, XDG_RUNTIME_DIR, WAYLAND_DISPLAY and DISPLAY (the nested X server's, as a
  // Wayland session with XWayland would have one).
  Environment environment() const;
  // weston's output as it is now, in physical pixels.
  bool capture(const std::filesystem::path& png) const;
  // A pointer click at physical pixel (x, y) of the output.
  void click(int x, int y) const;
  // Typing, into the Wayland surface that has weston's keyboard focus.
  void type(const std::string& text) const;
  // weston's own log, for a failure message.
  std::string log() const;

 private:
  int scale_;
  TempDir dir_;
  VirtualDisplay display_;
  std::unique_ptr<LoggedProcess> weston_;
  std::string output_window_;  // weston's X window
};

}  // namespace ember::test
