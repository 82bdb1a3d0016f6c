// The launcher's window on a private Xvfb, measured beside small reference X clients
// in the same run: glxgears (another OpenGL window) for start-up, memory and the cost
// of a frame, xmessage (an idle X client) for CPU while nothing happens.
//
//   start to mapped window   median of runs, from process start to the MapNotify
//   peak memory              VmHWM after start-up and ten idle seconds
//   idle CPU                 CPU time over ten seconds with no input (goal: < 1 %)
//   CPU per frame, busy      CPU time / frames presented while "Signing in..." animates

#include <httplib.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <unistd.h>

#include <X11/Xlib.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "desktop_session.h"

namespace {
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using ember::test::ChildProcess;
using ember::test::Environment;
using ember::test::VirtualDisplay;

constexpr int START_RUNS = 7;

// Watches the root window for top-level windows being mapped.
class MapWatcher {
 public:
  explicit MapWatcher(const std::string& display) : display_(XOpenDisplay(display.c_str())) {
    if (display_ == nullptr) throw std::runtime_error("cannot open " + display);
    XSelectInput(display_, XDefaultRootWindow(display_), SubstructureNotifyMask);
    XSync(display_, False);
  }
  ~MapWatcher() { XCloseDisplay(display_); }

  void drain() {
    while (XPending(display_) > 0) {
      XEvent event;
      XNextEvent(display_, &event);
    }
  }

  // The moment the next top-level window is mapped, or nothing within the deadline.
  std::optional<Clock::time_point> wait_for_map(std::chrono::milliseconds deadline) {
    const auto until = Clock::now() + deadline;
    while (Clock::now() < until) {
      while (XPending(display_) > 0) {
        XEvent event;
        XNextEvent(display_, &event);
        if (event.type == MapNotify && !event.xmap.override_redirect) return Clock::now();
      }
      pollfd pfd{XConnectionNumber(display_), POLLIN, 0};
      poll(&pfd, 1, 50);
    }
    return std::nullopt;
  }

 private:
  Display* display_;
};

struct ProcessStats {
  double cpu_seconds = 0;  // user + system, all threads
  long peak_kib = 0;       // VmHWM
};

ProcessStats stats_of(pid_t pid) {
  ProcessStats stats;
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  std::getline(stat, line);
  // Fields after the command name, which is in parentheses and may hold spaces.
  std::istringstream rest(line.substr(line.rfind(')') + 2));
  std::string field;
  std::vector<std::string> fields;
  while (rest >> field) fields.push_back(field);
  if (fields.size() > 12) {
    const double ticks = static_cast<double>(sysconf(_SC_CLK_TCK));
    stats.cpu_seconds = (std::stod(fields[11]) + std::stod(fields[12])) / ticks;
  }
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  while (std::getline(status, line)) {
    if (line.rfind("VmHWM:", 0) == 0) stats.peak_kib = std::stol(line.substr(6));
  }
  return stats;
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

std::string ratio(double ours, double reference) {
  if (reference <= 0) return "n/a (reference is 0)";
  char text[32];
  std::snprintf(text, sizeof text, "%.2fx", ours / reference);
  return text;
}

// A frame counter shared with the preloaded swap counter.
class FrameCounter {
 public:
  explicit FrameCounter(const fs::path& file) : path_(file) {
    const int fd = open(file.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
    if (fd < 0 || ftruncate(fd, sizeof(std::uint64_t)) != 0) throw std::runtime_error("counter");
    void* map = mmap(nullptr, sizeof(std::uint64_t), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    close(fd);
    if (map == MAP_FAILED) throw std::runtime_error("counter map");
    value_ = static_cast<std::uint64_t*>(map);
  }
  ~FrameCounter() { munmap(value_, sizeof(std::uint64_t)); }
  std::uint64_t frames() const { return __atomic_load_n(value_, __ATOMIC_RELAXED); }
  Environment preload(Environment env) const {
    env["LD_PRELOAD"] = SWAP_COUNTER_PATH;
    env["SWAP_COUNTER_FILE"] = path_.string();
    return env;
  }

 private:
  fs::path path_;
  std::uint64_t* value_ = nullptr;
};

// A game server that is online and then keeps every sign-in waiting, so a test
// sign-in leaves the launcher animating its busy view for as long as needed.
class HeldServer {
 public:
  HeldServer() {
    server_.Get("/api/status", [](const httplib::Request&, httplib::Response& res) {
      res.set_content(R"({"registration_open": true})", "application/json");
    });
    server_.Post("/api/login", [this](const httplib::Request&, httplib::Response& res) {
      released_.wait();
      res.status = 401;
      res.set_content(R"({"error": "closed"})", "application/json");
    });
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ~HeldServer() {
    release_.set_value();
    server_.stop();
    thread_.join();
  }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }

 private:
  httplib::Server server_;
  std::promise<void> release_;
  std::shared_future<void> released_ = release_.get_future().share();
  int port_ = 0;
  std::thread thread_;
};

struct Bench {
  VirtualDisplay display;
  MapWatcher watcher{display.name()};
  HeldServer server;
  fs::path dir;

  Bench() {
    char pattern[] = "/tmp/ember-window-bench-XXXXXX";
    dir = mkdtemp(pattern);
  }
  ~Bench() {
    std::error_code ec;
    fs::remove_all(dir, ec);
  }

  Environment launcher_env() const {
    Environment env = display.environment();
    env["HOME"] = (dir / "home").string();
    env["XDG_CONFIG_HOME"] = (dir / "config").string();
    env["LOCALAPPDATA"] = (dir / "data").string();
    env["EMBERFALLOW_SERVER_URL"] = server.url();
    env["DBUS_SESSION_BUS_ADDRESS"] = "unix:path=" + (dir / "no-bus").string();
    return env;
  }

  std::unique_ptr<ChildProcess> spawn(const std::vector<std::string>& argv, const Environment& env,
                                      const std::string& name) {
    return std::make_unique<ChildProcess>(argv, env, dir / (name + ".out"), dir / (name + ".err"));
  }

  // Seconds from process start to its window being mapped.
  double time_to_map(const std::vector<std::string>& argv, const Environment& env) {
    watcher.drain();
    const auto start = Clock::now();
    auto child = spawn(argv, env, "start");
    const auto mapped = watcher.wait_for_map(std::chrono::seconds(30));
    if (!mapped) throw std::runtime_error(argv[0] + " mapped no window");
    return std::chrono::duration<double>(*mapped - start).count();
  }
};

void wait_seconds(double seconds) {
  std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
}

}  // namespace

int main() {
  try {
    Bench bench;
    const std::vector<std::string> launcher{EMBERFALLOW_LAUNCHER_PATH};
    const std::vector<std::string> gears{"glxgears"};
    const std::vector<std::string> message{"xmessage", "idle"};

    // Start-up, alternating so both see the same machine load.
    std::vector<double> ours, reference;
    for (int run = 0; run < START_RUNS; ++run) {
      ours.push_back(bench.time_to_map(launcher, bench.launcher_env()));
      reference.push_back(bench.time_to_map(gears, bench.display.environment()));
    }
    std::printf("start to mapped window (median of %d): launcher %.1f ms, glxgears %.1f ms, "
                "ratio %s\n",
                START_RUNS, median(ours) * 1e3, median(reference) * 1e3,
                ratio(median(ours), median(reference)).c_str());

    // Idle: both programs side by side for ten seconds with no input at all.
    {
      auto app = bench.spawn(launcher, bench.launcher_env(), "idle-launcher");
      bench.watcher.wait_for_map(std::chrono::seconds(30));
      auto idle_reference = bench.spawn(message, bench.display.environment(), "idle-xmessage");
      bench.watcher.wait_for_map(std::chrono::seconds(30));
      wait_seconds(1.0);  // the status probe answers and the footer is repainted
      const ProcessStats a0 = stats_of(app->pid());
      const ProcessStats r0 = stats_of(idle_reference->pid());
      wait_seconds(10.0);
      const ProcessStats a1 = stats_of(app->pid());
      const ProcessStats r1 = stats_of(idle_reference->pid());
      const double ours_pct = (a1.cpu_seconds - a0.cpu_seconds) / 10.0 * 100;
      const double ref_pct = (r1.cpu_seconds - r0.cpu_seconds) / 10.0 * 100;
      std::printf("CPU over 10 idle seconds: launcher %.2f %% of one core (goal < 1 %%: %s), "
                  "xmessage %.2f %%, ratio %s\n",
                  ours_pct, ours_pct < 1.0 ? "met" : "NOT MET", ref_pct,
                  ratio(ours_pct, ref_pct).c_str());

      auto gears_run = bench.spawn(gears, bench.display.environment(), "memory-glxgears");
      bench.watcher.wait_for_map(std::chrono::seconds(30));
      wait_seconds(2.0);
      const ProcessStats g = stats_of(gears_run->pid());
      std::printf("peak memory: launcher %.1f MiB, glxgears %.1f MiB, xmessage %.1f MiB, "
                  "ratio to glxgears %s\n",
                  a1.peak_kib / 1024.0, g.peak_kib / 1024.0, r1.peak_kib / 1024.0,
                  ratio(static_cast<double>(a1.peak_kib), static_cast<double>(g.peak_kib)).c_str());
    }

    // Busy: the sign-in is held, so the busy view animates at its repaint rate.
    {
      FrameCounter ours_frames(bench.dir / "launcher.frames");
      Environment env = ours_frames.preload(bench.launcher_env());
      env["EMBERFALLOW_TEST_LOGIN"] = "bench:secret1";
      auto app = bench.spawn(launcher, env, "busy-launcher");
      bench.watcher.wait_for_map(std::chrono::seconds(30));
      wait_seconds(1.0);
      const ProcessStats a0 = stats_of(app->pid());
      const auto f0 = ours_frames.frames();
      wait_seconds(5.0);
      const ProcessStats a1 = stats_of(app->pid());
      const auto f1 = ours_frames.frames();
      app.reset();

      FrameCounter gears_frames(bench.dir / "glxgears.frames");
      auto gears_run =
          bench.spawn(gears, gears_frames.preload(bench.display.environment()), "busy-glxgears");
      bench.watcher.wait_for_map(std::chrono::seconds(30));
      wait_seconds(1.0);
      const ProcessStats g0 = stats_of(gears_run->pid());
      const auto h0 = gears_frames.frames();
      wait_seconds(5.0);
      const ProcessStats g1 = stats_of(gears_run->pid());
      const auto h1 = gears_frames.frames();

      const double ours_ms = (a1.cpu_seconds - a0.cpu_seconds) * 1e3 / std::max<double>(1, f1 - f0);
      const double ref_ms = (g1.cpu_seconds - g0.cpu_seconds) * 1e3 / std::max<double>(1, h1 - h0);
      std::printf("CPU per frame while busy: launcher %.2f ms (%.1f frames/s), glxgears %.2f ms "
                  "(%.1f frames/s), ratio %s\n",
                  ours_ms, (f1 - f0) / 5.0, ref_ms, (h1 - h0) / 5.0, ratio(ours_ms, ref_ms).c_str());
    }
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "window benchmark failed: %s\n", e.what());
    return 1;
  }
}
