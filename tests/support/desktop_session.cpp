/*
 * Runs the outside processes a desktop test needs. LoggedProcess starts a child with its output
 * sent to files, then reaps it and caches its exit status. run_tool runs a short-lived command
 * under a deadline and captures its output. VirtualDisplay starts Xvfb, learns the display number
 * it picked, and drives windows on that display through xdotool, import and a copy of libX11
 * loaded at run time. Each tool call goes through run_tool with the display's environment, so the
 * tool sees only PATH and DISPLAY, and window_launcher_environment layers the launcher's own
 * folders and server address on top of such an environment.
 */
#include "desktop_session.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>
#include <thread>

#include "base/unique_fd.h"
#include "child_process.h"
#include "eventually.h"

namespace ember::test {
namespace {

// Opened for the child's standard output or error; the child gets its own copy.
UniqueFd log_file(const std::filesystem::path& path) {
  return UniqueFd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOCTTY, 0644));
}

pid_t start_or_throw(const Command& command) {
  auto started = start_process(command);
  // The error names the program that could not start, and the caller gets no pid.
  if (!started) throw std::runtime_error("cannot start " + command.arg0);
  return started->pid;
}

}  // namespace

LoggedProcess::LoggedProcess(const std::vector<std::string>& argv, const Environment& environment,
                             const std::filesystem::path& stdout_file,
                             const std::filesystem::path& stderr_file) {
  // Both logs are opened before the child starts, so a path that cannot be opened throws without
  // leaving a process behind.
  const UniqueFd out = log_file(stdout_file);
  const UniqueFd err = log_file(stderr_file);
  if (!out.valid() || !err.valid()) throw std::runtime_error("cannot open the logs of " + argv[0]);
  Command command = command_of(argv, environment);
  command.out = Stdio::file(out.get());
  command.err = Stdio::file(err.get());
  pid_ = start_or_throw(command);
}

LoggedProcess::~LoggedProcess() {
  // Only a child whose exit running() has not already reaped is killed; the blocking waitpid then
  // collects it so no zombie stays behind.
  if (pid_ > 0 && !status_) {
    kill(pid_, SIGKILL);
    int raw = 0;
    waitpid(pid_, &raw, 0);
  }
}

bool LoggedProcess::running() {
  // The status is cached because once waitpid has reaped the child, a later call for that pid no
  // longer reports it.
  if (status_) return false;
  int raw = 0;
  if (waitpid(pid_, &raw, WNOHANG) == pid_) {
    status_ = shell_status(ExitStatus{raw});
    return false;
  }
  return true;
}

std::optional<int> LoggedProcess::wait_for_exit(std::chrono::milliseconds deadline) {
  // Polls running() every 20 ms, and running() records status_ as it returns false, so a true
  // result here always leaves status_ set.
  if (!test::eventually(
          deadline, [this] { return !running(); }, std::chrono::milliseconds(20)))
    return std::nullopt;
  return status_;
}

ToolResult run_tool(const std::vector<std::string>& argv, const Environment& environment,
                    std::chrono::milliseconds deadline) {
  Command command = command_of(argv, environment);
  command.out = Stdio::capture();
  // A tool that waits for something that never comes (import asking for a click on a
  // window that is gone) must not hold the whole test run: it is killed at the deadline.
  const auto finished = run_to_end_within(command, deadline);
  ToolResult result;
  // A tool that did not finish by the deadline keeps ToolResult's defaults: status -1 and empty
  // output.
  if (!finished) return result;
  result.status = shell_status(finished->status);
  result.output = finished->out;
  while (!result.output.empty() && result.output.back() == '\n') result.output.pop_back();
  return result;
}

VirtualDisplay::VirtualDisplay(const std::string& screen) {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  UniqueFd read_end(fds[0]);
  UniqueFd write_end(fds[1]);
  // Xvfb writes the display number it picked to its standard output (-displayfd 1)
  // once it accepts clients. -noreset: by default the server resets when its last
  // client leaves, and a program that connects during the reset (the next launcher,
  // once the game's window has closed) finds no display.
  Command command = command_of(
      {"Xvfb", "-displayfd", "1", "-screen", "0", screen, "-nolisten", "tcp", "-noreset"},
      {{"PATH", "/usr/bin:/bin"}});
  command.out = Stdio::file(write_end.get());
  command.err = Stdio::null();
  pid_ = start_or_throw(command);
  // The parent's copy of the write end is closed so that, if Xvfb exits before writing, read sees
  // end of file instead of waiting out the 30-second poll.
  write_end.close();
  std::string number;
  pollfd pfd{read_end.get(), POLLIN, 0};
  // Reads one byte at a time until a newline, end of file, a failed read, or 30 seconds with no
  // data; output of 99 and a newline gives the name :99.
  while (poll(&pfd, 1, 30'000) > 0) {
    char c = 0;
    if (read(read_end.get(), &c, 1) != 1 || c == '\n') break;
    number += c;
  }
  if (number.empty()) throw std::runtime_error("Xvfb did not start");
  name_ = ":" + number;
}

VirtualDisplay::~VirtualDisplay() {
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    int raw = 0;
    waitpid(pid_, &raw, 0);
  }
}

Environment VirtualDisplay::environment() const {
  return {{"PATH", "/usr/bin:/bin"}, {"DISPLAY", name_}};
}

ToolResult VirtualDisplay::xdotool(const std::vector<std::string>& arguments) const {
  std::vector<std::string> argv{"xdotool"};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  return run_tool(argv, environment());
}

std::optional<std::string> VirtualDisplay::wait_for_window(
    const std::string& title, std::chrono::milliseconds deadline,
    const std::function<bool()>& alive) const {
  std::optional<std::string> window;
  test::eventually(
      deadline,
      [&] {
        // The ^ and $ anchor the pattern xdotool matches window names against, so only an exact
        // title matches; of several matches, only the first line's id is kept.
        const ToolResult found = xdotool({"search", "--onlyvisible", "--name", "^" + title + "$"});
        if (found.status == 0 && !found.output.empty())
          window = found.output.substr(0, found.output.find('\n'));
        // An empty alive function never ends the wait early; otherwise the search stops as soon as
        // it returns false.
        return window.has_value() || (alive && !alive());
      },
      std::chrono::milliseconds(50));
  return window;
}

void VirtualDisplay::move(const std::string& window, int x, int y) const {
  xdotool({"mousemove", "--window", window, std::to_string(x), std::to_string(y)});
}

void VirtualDisplay::click(const std::string& window, int x, int y) const {
  move(window, x, y);
  xdotool({"click", "1"});
}

void VirtualDisplay::type(const std::string& text) const {
  xdotool({"type", "--delay", "30", text});
}

void VirtualDisplay::key(const std::string& name) const { xdotool({"key", name}); }

void VirtualDisplay::focus(const std::string& window) const {
  xdotool({"windowfocus", "--sync", window});
}

bool VirtualDisplay::capture(const std::string& window, const std::filesystem::path& png) const {
  // An empty id would make import wait for the user to pick a window.
  if (window.empty()) return false;
  // Success means only exit status 0; an import stopped at run_tool's deadline reports -1 and so
  // returns false.
  return run_tool({"/usr/bin/import", "-window", window, png.string()}, environment()).status == 0;
}

bool VirtualDisplay::set_resources(const std::string& resources) const {
  // Returns false if the library, any of the four symbols, or a connection to this display is
  // missing; the pointer types take the display as void* and windows and atoms as unsigned long.
  void* library = dlopen("libX11.so.6", RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) return false;
  using OpenDisplay = void* (*)(const char*);
  using RootWindow = unsigned long (*)(void*);
  using ChangeProperty = int (*)(void*, unsigned long, unsigned long, unsigned long, int, int,
                                 const unsigned char*, int);
  using CloseDisplay = int (*)(void*);
  const auto open = reinterpret_cast<OpenDisplay>(dlsym(library, "XOpenDisplay"));
  const auto root = reinterpret_cast<RootWindow>(dlsym(library, "XDefaultRootWindow"));
  const auto change = reinterpret_cast<ChangeProperty>(dlsym(library, "XChangeProperty"));
  const auto close_display = reinterpret_cast<CloseDisplay>(dlsym(library, "XCloseDisplay"));
  bool done = false;
  if (open && root && change && close_display) {
    if (void* display = open(name_.c_str())) {
      // The predefined atoms RESOURCE_MANAGER and STRING; 8-bit data, replacing.
      constexpr unsigned long RESOURCE_MANAGER = 23;
      constexpr unsigned long STRING = 31;
      // Format 8 with mode 0 stores the whole string as bytes in place of any earlier value.
      change(display, root(display), RESOURCE_MANAGER, STRING, 8, 0,
             reinterpret_cast<const unsigned char*>(resources.data()),
             static_cast<int>(resources.size()));
      // Closing flushes the request; -noreset keeps the property after the client.
      close_display(display);
      done = true;
    }
  }
  // The library is unloaded only after the display is closed, because closing it runs the
  // library's own code.
  dlclose(library);
  return done;
}

Environment window_launcher_environment(Environment desktop, const std::filesystem::path& dir,
                                        const std::string& server_url) {
  // The desktop variables arrive by value and are overwritten here, so these folders and this
  // server win over any value the caller passed under the same names.
  desktop["HOME"] = (dir / "home").string();
  desktop["XDG_CONFIG_HOME"] = (dir / "config").string();
  desktop["LOCALAPPDATA"] = (dir / "data").string();
  desktop["EMBERFALLOW_SERVER_URL"] = server_url;
  desktop["USER"] = "player";
  desktop["DBUS_SESSION_BUS_ADDRESS"] = "unix:path=" + (dir / "no-bus").string();
  desktop["ASAN_OPTIONS"] = WINDOW_LAUNCHER_ASAN_OPTIONS;
  return desktop;
}

}  // namespace ember::test
