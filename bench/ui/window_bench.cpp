// The launcher's window on a private Xvfb, measured beside small reference X clients
// in the same run: glxgears (another OpenGL window) for start-up, memory and the cost
// of a frame, xmessage (an idle X client) for CPU while nothing happens.
//
//   start to mapped window   from process start to the MapNotify
//   peak memory              VmHWM after start-up and the idle seconds
//   idle CPU                 CPU time over two-second spans with no input (goal: < 1 %)
//   CPU per frame, busy      CPU time / frames presented while "Signing in..." animates
//                            (goal: at most 3 ms under Mesa's software renderer)
//
// Every figure is taken over seven rounds in which the two programs take turns, the
// first one alternating, after a sync; the median and the spread are printed.

#include <httplib.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <time.h>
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
#include <string>
#include <thread>
#include <vector>

#include "desktop_session.h"
#include "net/server_paths.h"

namespace {
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using ember::test::Environment;
using ember::test::LoggedProcess;
using ember::test::VirtualDisplay;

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
  // The process's CPU clock counts in nanoseconds, ended threads included; the times
  // in /proc/PID/stat count in clock ticks, 10 ms each, which over a few seconds of
  // frames is a tenth of a millisecond per frame.
  clockid_t clock = 0;
  timespec used{};
  if (clock_getcpuclockid(pid, &clock) == 0 && clock_gettime(clock, &used) == 0)
    stats.cpu_seconds = static_cast<double>(used.tv_sec) + static_cast<double>(used.tv_nsec) / 1e9;
  std::string line;
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  while (std::getline(status, line)) {
    if (line.rfind("VmHWM:", 0) == 0) stats.peak_kib = std::stol(line.substr(6));
  }
  return stats;
}

constexpr int ROUNDS = 7;

struct Series {
  std::vector<double> values;
  double median() const {
    std::vector<double> sorted = values;
    std::sort(sorted.begin(), sorted.end());
    return sorted[sorted.size() / 2];
  }
  double low() const { return *std::min_element(values.begin(), values.end()); }
  double high() const { return *std::max_element(values.begin(), values.end()); }
};

// "median 12.3 ms (spread 11.0 to 14.2)"
std::string figure(const Series& series, double scale, const char* unit) {
  char text[96];
  std::snprintf(text, sizeof text, "median %.2f %s (spread %.2f to %.2f)", series.median() * scale,
                unit, series.low() * scale, series.high() * scale);
  return text;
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
// sign-in leaves the launcher animating its busy view for a measured span.
class HeldServer {
 public:
  HeldServer() {
    server_.Get(ember::server_paths::STATUS, [](const httplib::Request&, httplib::Response& res) {
      res.set_content(R"({"registration_open": true})", "application/json");
    });
    server_.Post(ember::server_paths::LOGIN,
                 [this](const httplib::Request&, httplib::Response& res) {
                   // Long enough for one measured span; a bounded wait also frees the server's
                   // thread once the launcher that asked is gone, so later rounds find one free.
                   released_.wait_for(std::chrono::seconds(10));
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

  std::unique_ptr<LoggedProcess> spawn(const std::vector<std::string>& argv, const Environment& env,
                                       const std::string& name) {
    return std::make_unique<LoggedProcess>(argv, env, dir / (name + ".out"), dir / (name + ".err"));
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

// The programs measured: the launcher and its two references.
struct Programs {
  std::vector<std::string> launcher{EMBERFALLOW_LAUNCHER_PROGRAM};
  std::vector<std::string> gears{"glxgears"};
  std::vector<std::string> message{"xmessage", "idle"};
};

// Start-up, in turns with the first one alternating, so both see the same load.
void measure_start_up(Bench& bench, const Programs& programs) {
  Series ours;
  Series reference;
  for (int round = 0; round < ROUNDS; ++round) {
    sync();
    if (round % 2 == 0) {
      ours.values.push_back(bench.time_to_map(programs.launcher, bench.launcher_env()));
      reference.values.push_back(bench.time_to_map(programs.gears, bench.display.environment()));
    } else {
      reference.values.push_back(bench.time_to_map(programs.gears, bench.display.environment()));
      ours.values.push_back(bench.time_to_map(programs.launcher, bench.launcher_env()));
    }
  }
  std::printf("start to mapped window: launcher %s, glxgears %s, ratio %s\n",
              figure(ours, 1e3, "ms").c_str(), figure(reference, 1e3, "ms").c_str(),
              ratio(ours.median(), reference.median()).c_str());
}

// Idle: both programs side by side with no input at all, read in turns; then the peak
// memory of the two beside glxgears'.
void measure_idle_and_memory(Bench& bench, const Programs& programs) {
  auto app = bench.spawn(programs.launcher, bench.launcher_env(), "idle-launcher");
  bench.watcher.wait_for_map(std::chrono::seconds(30));
  auto idle_reference = bench.spawn(programs.message, bench.display.environment(), "idle-xmessage");
  bench.watcher.wait_for_map(std::chrono::seconds(30));
  wait_seconds(1.0);  // the status probe answers and the footer is repainted
  constexpr double SPAN = 2.0;
  Series ours_pct;
  Series ref_pct;
  ProcessStats a1;
  ProcessStats r1;
  for (int round = 0; round < ROUNDS; ++round) {
    sync();
    const ProcessStats a0 = stats_of(app->pid());
    const ProcessStats r0 = stats_of(idle_reference->pid());
    wait_seconds(SPAN);
    a1 = stats_of(app->pid());
    r1 = stats_of(idle_reference->pid());
    ours_pct.values.push_back((a1.cpu_seconds - a0.cpu_seconds) / SPAN * 100);
    ref_pct.values.push_back((r1.cpu_seconds - r0.cpu_seconds) / SPAN * 100);
  }
  std::printf(
      "CPU while idle, %% of one core over %.0f s spans: launcher %s (goal < 1 %%: %s), "
      "xmessage %s\n",
      SPAN, figure(ours_pct, 1, "%").c_str(), ours_pct.median() < 1.0 ? "met" : "NOT MET",
      figure(ref_pct, 1, "%").c_str());

  auto gears_run = bench.spawn(programs.gears, bench.display.environment(), "memory-glxgears");
  bench.watcher.wait_for_map(std::chrono::seconds(30));
  wait_seconds(2.0);
  const ProcessStats g = stats_of(gears_run->pid());
  std::printf(
      "peak memory: launcher %.1f MiB, glxgears %.1f MiB, xmessage %.1f MiB, "
      "ratio to glxgears %s\n",
      static_cast<double>(a1.peak_kib) / 1024.0, static_cast<double>(g.peak_kib) / 1024.0,
      static_cast<double>(r1.peak_kib) / 1024.0,
      ratio(static_cast<double>(a1.peak_kib), static_cast<double>(g.peak_kib)).c_str());
}

// CPU seconds per frame and frames per second of one program over one span.
struct BusyFigures {
  Series per_frame;
  Series rate;

  void measure(Bench& bench, const std::vector<std::string>& argv, const Environment& environment,
               const FrameCounter& frames) {
    constexpr double SPAN = 3.0;
    auto run = bench.spawn(argv, environment, "busy");
    bench.watcher.wait_for_map(std::chrono::seconds(30));
    wait_seconds(1.0);
    sync();
    const ProcessStats s0 = stats_of(run->pid());
    const auto f0 = frames.frames();
    wait_seconds(SPAN);
    const ProcessStats s1 = stats_of(run->pid());
    const auto f1 = frames.frames();
    const auto presented = static_cast<double>(f1 - f0);
    per_frame.values.push_back((s1.cpu_seconds - s0.cpu_seconds) / std::max(1.0, presented));
    rate.values.push_back(presented / SPAN);
  }
};

// Busy: the sign-in is held, so the busy view animates at its repaint rate. Each
// program runs on its own in its turn, so neither takes processor time from the other.
void measure_busy(Bench& bench, const Programs& programs) {
  FrameCounter ours_frames(bench.dir / "launcher.frames");
  FrameCounter gears_frames(bench.dir / "glxgears.frames");
  Environment env = ours_frames.preload(bench.launcher_env());
  env["EMBERFALLOW_TEST_LOGIN"] = "bench:secret1";
  const Environment gears_env = gears_frames.preload(bench.display.environment());
  BusyFigures ours;
  BusyFigures ref;
  for (int round = 0; round < ROUNDS; ++round) {
    if (round % 2 == 0) {
      ours.measure(bench, programs.launcher, env, ours_frames);
      ref.measure(bench, programs.gears, gears_env, gears_frames);
    } else {
      ref.measure(bench, programs.gears, gears_env, gears_frames);
      ours.measure(bench, programs.launcher, env, ours_frames);
    }
  }
  std::printf(
      "CPU per frame while busy: launcher %s at %.1f frames/s (goal: at most 3 ms: %s), "
      "glxgears %s at %.1f frames/s, ratio %s\n",
      figure(ours.per_frame, 1e3, "ms").c_str(), ours.rate.median(),
      ours.per_frame.median() <= 0.003 ? "met" : "NOT MET",
      figure(ref.per_frame, 1e3, "ms").c_str(), ref.rate.median(),
      ratio(ours.per_frame.median(), ref.per_frame.median()).c_str());
}

}  // namespace

int main() {
  try {
    Bench bench;
    const Programs programs;
    measure_start_up(bench, programs);
    measure_idle_and_memory(bench, programs);
    measure_busy(bench, programs);
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "window benchmark failed: %s\n", e.what());
    return 1;
  }
}
