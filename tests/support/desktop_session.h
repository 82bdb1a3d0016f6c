#pragma once
// A private X server for one test, the launcher as a real child process, and the
// command-line tools that drive it (xdotool, ImageMagick's import).

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/environment.h"

namespace ember::test {

// The launcher's own environment type, under the name the desktop tests use.
using ember::Environment;

// The launcher window's title, which the window tests look it up by.
inline constexpr const char* WINDOW_TITLE = "Emberfallow Online";

// What the launcher under a window test gets as ASAN_OPTIONS (an instrumented build
// reads it, any other ignores it): its leaks are checked when it leaves, and a
// finding fails the test through its exit status. GCC 12's runtime takes a dynamic
// TLS block that happens to start 16 bytes into a page (the libraries OpenGL loads
// have such blocks) for one with an old glibc's header and hands the leak check a
// range that is not memory, so its tracer crashes at exit ("Tracer caught signal 11",
// no leak named); intercept_tls_get_addr=0 keeps it from reading those blocks.
inline constexpr const char* WINDOW_LAUNCHER_ASAN_OPTIONS =
    "detect_leaks=1:intercept_tls_get_addr=0";
// The same on a Wayland compositor, where no leak check can pass: the libraries SDL
// loads there (libdecor's plugin with fontconfig, D-Bus) keep allocations to the end,
// and the plugin is unloaded before the check, so its frames have no name a
// suppression could match. The launcher's own code is checked under X11.
inline constexpr const char* WAYLAND_LAUNCHER_ASAN_OPTIONS = "detect_leaks=0";

// The launcher of a window test in folders of its own under `dir` (home, settings,
// data), pointed at `server_url`, on top of `desktop`'s variables: no keyring answers
// there, so a developer's own keyring is never touched.
Environment window_launcher_environment(Environment desktop, const std::filesystem::path& dir,
                                        const std::string& server_url);

// Starts a process with exactly `environment`; standard output and error go to files
// (unlike ChildProcess, whose standard output the test reads line by line).
class LoggedProcess {
 public:
  LoggedProcess(const std::vector<std::string>& argv, const Environment& environment,
                const std::filesystem::path& stdout_file, const std::filesystem::path& stderr_file);
  ~LoggedProcess();  // kills the process if it still runs
  LoggedProcess(const LoggedProcess&) = delete;
  LoggedProcess& operator=(const LoggedProcess&) = delete;

  pid_t pid() const { return pid_; }
  bool running();
  // The exit status, or nothing if the process has not ended by the deadline. A
  // process killed by a signal reports 128 + the signal number.
  std::optional<int> wait_for_exit(std::chrono::milliseconds deadline);

 private:
  pid_t pid_ = -1;
  std::optional<int> status_;
};

struct ToolResult {
  int status = -1;
  std::string output;
};

// Runs a tool to its end with `environment`, collecting its standard output.
ToolResult run_tool(const std::vector<std::string>& argv, const Environment& environment,
                    std::chrono::milliseconds deadline = std::chrono::seconds(30));

// An Xvfb server on a display number it chose itself (-displayfd), so parallel
// tests never collide.
class VirtualDisplay {
 public:
  // `screen` as Xvfb takes it: width x height x depth.
  explicit VirtualDisplay(const std::string& screen = "1280x800x24");
  ~VirtualDisplay();
  VirtualDisplay(const VirtualDisplay&) = delete;
  VirtualDisplay& operator=(const VirtualDisplay&) = delete;

  const std::string& name() const { return name_; }  // ":N"
  Environment environment() const;                   // PATH and DISPLAY

  // xdotool with this display; returns its output without the trailing newline.
  ToolResult xdotool(const std::vector<std::string>& arguments) const;
  // The id of the launcher's window once it is mapped. Waits until a visible window has this exact
  // title, or the deadline passes, or `alive` says the program that should open it has gone.
  std::optional<std::string> wait_for_window(const std::string& title,
                                             std::chrono::milliseconds deadline,
                                             const std::function<bool()>& alive = {}) const;
  // Pointer moves and clicks in window coordinates; key presses and typing go to the
  // window with the keyboard focus.
  void move(const std::string& window, int x, int y) const;
  void click(const std::string& window, int x, int y) const;
  void type(const std::string& text) const;
  void key(const std::string& name) const;
  void focus(const std::string& window) const;
  // import -window into a PNG file.
  bool capture(const std::string& window, const std::filesystem::path& png) const;
  // Sets the X resources (the RESOURCE_MANAGER property of the root window, as xrdb
  // does), e.g. "Xft.dpi:\t192\n". libX11 is loaded for this only.
  bool set_resources(const std::string& resources) const;

 private:
  pid_t pid_ = -1;
  std::string name_;
};

}  // namespace ember::test
