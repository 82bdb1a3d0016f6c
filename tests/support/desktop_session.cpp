#include "desktop_session.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>
#include <thread>

namespace ember::test {
namespace {

std::vector<char*> pointers(std::vector<std::string>& strings) {
  std::vector<char*> out;
  for (auto& s : strings) out.push_back(s.data());
  out.push_back(nullptr);
  return out;
}

std::vector<std::string> flatten(const Environment& environment) {
  std::vector<std::string> out;
  for (const auto& [key, value] : environment)
    out.push_back(std::string(key).append("=").append(value));
  return out;
}

int decode_status(int raw) {
  if (WIFEXITED(raw)) return WEXITSTATUS(raw);
  if (WIFSIGNALED(raw)) return 128 + WTERMSIG(raw);
  return -1;
}

pid_t spawn(const std::vector<std::string>& argv_in, const Environment& environment,
            posix_spawn_file_actions_t* actions) {
  std::vector<std::string> argv = argv_in;
  std::vector<std::string> env = flatten(environment);
  auto argv_ptrs = pointers(argv);
  auto env_ptrs = pointers(env);
  pid_t pid = -1;
  // posix_spawnp looks the program up in the PATH of the calling process.
  const int error =
      posix_spawnp(&pid, argv[0].c_str(), actions, nullptr, argv_ptrs.data(), env_ptrs.data());
  if (error != 0) throw std::runtime_error("cannot start " + argv[0]);
  return pid;
}

}  // namespace

LoggedProcess::LoggedProcess(const std::vector<std::string>& argv, const Environment& environment,
                             const std::filesystem::path& stdout_file,
                             const std::filesystem::path& stderr_file) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, stdout_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0644);
  posix_spawn_file_actions_addopen(&actions, 2, stderr_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0644);
  pid_ = spawn(argv, environment, &actions);
  posix_spawn_file_actions_destroy(&actions);
}

LoggedProcess::~LoggedProcess() {
  if (pid_ > 0 && !status_) {
    kill(pid_, SIGKILL);
    int raw = 0;
    waitpid(pid_, &raw, 0);
  }
}

bool LoggedProcess::running() {
  if (status_) return false;
  int raw = 0;
  if (waitpid(pid_, &raw, WNOHANG) == pid_) {
    status_ = decode_status(raw);
    return false;
  }
  return true;
}

std::optional<int> LoggedProcess::wait_for_exit(std::chrono::milliseconds deadline) {
  const auto until = std::chrono::steady_clock::now() + deadline;
  while (running()) {
    if (std::chrono::steady_clock::now() >= until) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return status_;
}

ToolResult run_tool(const std::vector<std::string>& argv, const Environment& environment,
                    std::chrono::milliseconds deadline) {
  int out[2];
  if (pipe2(out, O_CLOEXEC) != 0) return {};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  ToolResult result;
  pid_t pid = -1;
  try {
    pid = spawn(argv, environment, &actions);
  } catch (const std::exception&) {
    posix_spawn_file_actions_destroy(&actions);
    close(out[0]);
    close(out[1]);
    return result;
  }
  posix_spawn_file_actions_destroy(&actions);
  close(out[1]);
  // A tool that waits for something that never comes (import asking for a click on a
  // window that is gone) must not hold the whole test run: it is killed at the deadline.
  const auto until = std::chrono::steady_clock::now() + deadline;
  char buffer[4096];
  while (true) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        until - std::chrono::steady_clock::now());
    pollfd pfd{out[0], POLLIN, 0};
    if (left.count() <= 0 || poll(&pfd, 1, static_cast<int>(left.count())) <= 0) {
      kill(pid, SIGKILL);
      break;
    }
    const ssize_t n = read(out[0], buffer, sizeof buffer);
    if (n <= 0) break;
    result.output.append(buffer, static_cast<std::size_t>(n));
  }
  close(out[0]);
  int raw = 0;
  waitpid(pid, &raw, 0);
  result.status = decode_status(raw);
  while (!result.output.empty() && result.output.back() == '\n') result.output.pop_back();
  return result;
}

VirtualDisplay::VirtualDisplay(const std::string& screen) {
  int fds[2];
  if (pipe(fds) != 0) throw std::runtime_error("pipe failed");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addclose(&actions, fds[0]);
  // Xvfb writes the display number it picked to this descriptor once it accepts clients.
  // -noreset: by default the server resets when its last client leaves, and a program
  // that connects during the reset (the next launcher, once the game's window has
  // closed) finds no display.
  pid_ = spawn({"Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0", screen, "-nolisten",
                "tcp", "-noreset"},
               {{"PATH", "/usr/bin:/bin"}}, &actions);
  posix_spawn_file_actions_destroy(&actions);
  close(fds[1]);
  std::string number;
  pollfd pfd{fds[0], POLLIN, 0};
  while (poll(&pfd, 1, 30'000) > 0) {
    char c = 0;
    if (read(fds[0], &c, 1) != 1 || c == '\n') break;
    number += c;
  }
  close(fds[0]);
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
  const auto until = std::chrono::steady_clock::now() + deadline;
  while (std::chrono::steady_clock::now() < until) {
    const ToolResult found = xdotool({"search", "--onlyvisible", "--name", "^" + title + "$"});
    if (found.status == 0 && !found.output.empty()) {
      return found.output.substr(0, found.output.find('\n'));
    }
    if (alive && !alive()) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return std::nullopt;
}

void VirtualDisplay::click(const std::string& window, int x, int y) const {
  xdotool({"mousemove", "--window", window, std::to_string(x), std::to_string(y)});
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
  return run_tool({"/usr/bin/import", "-window", window, png.string()}, environment()).status == 0;
}

bool VirtualDisplay::set_resources(const std::string& resources) const {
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
      change(display, root(display), RESOURCE_MANAGER, STRING, 8, 0,
             reinterpret_cast<const unsigned char*>(resources.data()),
             static_cast<int>(resources.size()));
      // Closing flushes the request; -noreset keeps the property after the client.
      close_display(display);
      done = true;
    }
  }
  dlclose(library);
  return done;
}

}  // namespace ember::test
