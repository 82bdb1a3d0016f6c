// The launcher on a Wayland desktop: weston nested in Xvfb, at output scale 1 and 2.
// The window must show by itself, without any input, drawn at the output's scale
// (2000 x 1320 pixels at 2) so that its picture halved matches the X11 window at scale
// 1; it must be a Wayland window (none on the X server beside it), carry the desktop
// entry's app id and a fixed size; and Play must work through it.

#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <regex>
#include <string>
#include <thread>

#include "desktop_session.h"
#include "eventually.h"
#include "fake_game_server.h"
#include "loopback_server.h"
#include "process_table.h"
#include "runtime_builder.h"
#include "screenshot.h"
#include "temp_dir.h"
#include "ui/screen/palette.h"
#include "weston_session.h"

namespace ember {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::Screenshot;

constexpr int WIDTH = 1000, HEIGHT = 660;  // logical pixels
// Generous: the bound only keeps a broken build from hanging the run.
constexpr auto DEADLINE = 60s;

const Rgba BLACK{0, 0, 0};

// Where the window's content sits in a picture of the whole output.
struct Place {
  int x = 0, y = 0;
};

// The first row of the content is pure black across its whole width (the logo begins
// 26 logical pixels lower); nothing else on weston's plain desktop, libdecor's title bar
// included, is pure black that wide.
std::optional<Place> find_content(const Screenshot& s, int width) {
  for (int y = 0; y < s.height(); ++y) {
    int run = 0;
    for (int x = 0; x < s.width(); ++x) {
      run = s.at(x, y) == BLACK ? run + 1 : 0;
      if (run == width) return Place{x + 1 - width, y};
    }
  }
  return std::nullopt;
}

// The content's black ends exactly at `scale` times the logical size: the last column
// and row are still black, the ones past them are the frame or the desktop.
bool content_is_exactly(const Screenshot& s, Place at, int width, int height) {
  const int right = at.x + width, bottom = at.y + height;
  if (right >= s.width() || bottom >= s.height()) return false;
  return s.at(right - 1, at.y) == BLACK && s.at(right, at.y) != BLACK &&
         s.at(at.x, bottom - 1) == BLACK && s.at(at.x, bottom) != BLACK;
}

// The mean difference per channel (0..255) between the content at `at`, each
// scale x scale block averaged, and the picture at scale 1.
double mean_difference_scaled(const Screenshot& big, Place at, int scale,
                              const Screenshot& single) {
  double total = 0;
  const double block = scale * scale;
  for (int y = 0; y < single.height(); ++y) {
    for (int x = 0; x < single.width(); ++x) {
      double r = 0, g = 0, b = 0;
      for (int dy = 0; dy < scale; ++dy) {
        for (int dx = 0; dx < scale; ++dx) {
          const Rgba c = big.at(at.x + scale * x + dx, at.y + scale * y + dy);
          r += c.r;
          g += c.g;
          b += c.b;
        }
      }
      const Rgba s = single.at(x, y);
      total += std::abs(r / block - s.r) + std::abs(g / block - s.g) + std::abs(b / block - s.b);
    }
  }
  return total / (3.0 * single.width() * single.height());
}

// The launcher's folders and an offline or loopback server, as every window test has.
class LauncherRun {
 public:
  test::Environment environment(test::Environment env, const std::string& server_url) const {
    test::Environment launcher =
        test::window_launcher_environment(std::move(env), dir_.path(), server_url);
    launcher["ASAN_OPTIONS"] = test::WAYLAND_LAUNCHER_ASAN_OPTIONS;
    return launcher;
  }

  void start(const test::Environment& env) {
    launcher_ = std::make_unique<test::LoggedProcess>(
        std::vector<std::string>{EMBERFALLOW_LAUNCHER_PROGRAM}, env, dir_ / "launcher.out",
        dir_ / "launcher.err");
  }

  test::LoggedProcess& process() { return *launcher_; }
  const test::TempDir& dir() const { return dir_; }

  std::string stderr_text() const {
    std::error_code ec;
    if (!fs::exists(dir_ / "launcher.err", ec)) return {};
    return test::read_file(dir_ / "launcher.err");
  }

 private:
  test::TempDir dir_;
  std::unique_ptr<test::LoggedProcess> launcher_;
};

std::string offline_url() {
  return "http://127.0.0.1:" + std::to_string(test::closed_loopback_port());
}

// The X11 window at scale 1, settled on "Server offline": the picture to compare with.
std::optional<Screenshot> x11_reference() {
  test::VirtualDisplay display;
  LauncherRun run;
  run.start(run.environment(display.environment(), offline_url()));
  const auto window = display.wait_for_window(test::WINDOW_TITLE, DEADLINE,
                                              [&] { return run.process().running(); });
  if (!window) return std::nullopt;
  const fs::path png = run.dir() / "x11.png";
  std::optional<Screenshot> shown;
  test::eventually(
      DEADLINE,
      [&] {
        if (!display.capture(*window, png)) return false;
        auto shot = Screenshot::load(png);
        if (shot && shot->width() == WIDTH &&
            test::near(shot->at(20, 642), palette::DOT_OFFLINE, 12))
          shown = std::move(shot);
        return shown.has_value();
      },
      100ms);
  return shown;
}

// Pictures of weston's output until the window's content is there with its footer dot
// in `dot`; the last picture is kept in the build folder under `name`, to look at.
struct SeenWindow {
  Screenshot output;
  Place at;
};
std::optional<SeenWindow> wait_for_content(const test::WestonSession& session, LauncherRun& run,
                                           Rgba dot, const std::string& name) {
  const int scale = session.scale();
  const fs::path png = run.dir() / (name + ".png");
  std::optional<SeenWindow> seen;
  test::eventually(
      DEADLINE,
      [&] {
        if (!run.process().running()) return true;
        if (!session.capture(png)) return false;
        auto shot = Screenshot::load(png);
        if (!shot) return false;
        const auto at = find_content(*shot, WIDTH * scale);
        if (!at) return false;
        const int dot_x = at->x + 20 * scale, dot_y = at->y + 642 * scale;
        if (dot_x >= shot->width() || dot_y >= shot->height()) return false;
        if (!test::near(shot->at(dot_x, dot_y), dot, 12)) return false;
        seen = SeenWindow{std::move(*shot), *at};
        return true;
      },
      100ms);
  std::error_code ignored;
  fs::copy_file(png, "wayland_e2e_" + name + ".png", fs::copy_options::overwrite_existing, ignored);
  return seen;
}

// The size the launcher last asked of its xdg_toplevel as minimum and as maximum, from
// the protocol log WAYLAND_DEBUG writes to standard error.
std::pair<std::string, std::string> last_size_limits(const std::string& log) {
  std::string min, max;
  const std::regex limit(R"(xdg_toplevel@\d+\.set_(min|max)_size\((\d+, \d+)\))");
  for (auto it = std::sregex_iterator(log.begin(), log.end(), limit); it != std::sregex_iterator();
       ++it) {
    ((*it)[1] == "min" ? min : max) = (*it)[2];
  }
  return {min, max};
}

TEST(WaylandWindowTest, ShowsWithoutInputAtTheOutputScaleAsAWaylandWindowOfFixedSize) {
  const auto reference = x11_reference();
  ASSERT_TRUE(reference) << "no settled X11 window at scale 1";

  for (const int scale : {1, 2}) {
    SCOPED_TRACE("output scale " + std::to_string(scale));
    test::WestonSession session(scale);
    LauncherRun run;
    test::Environment env = run.environment(session.environment(), offline_url());
    env["WAYLAND_DEBUG"] = "client";
    const auto started = std::chrono::steady_clock::now();
    run.start(env);
    // No input at all until the window shows: it must draw and show by itself.
    const auto seen =
        wait_for_content(session, run, palette::DOT_OFFLINE, "scale" + std::to_string(scale));
    ASSERT_TRUE(seen) << "no window drawn inside weston; launcher: "
                      << run.stderr_text().substr(0, 4000) << "\nweston: " << session.log();
    std::printf("scale %d: drawn and settled %.1f s after the start, with no input\n", scale,
                std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count());

    EXPECT_TRUE(content_is_exactly(seen->output, seen->at, WIDTH * scale, HEIGHT * scale))
        << "the content is not " << WIDTH * scale << " x " << HEIGHT * scale << " pixels";
    const double difference = mean_difference_scaled(seen->output, seen->at, scale, *reference);
    std::printf("scale %d: mean difference from the X11 picture: %.2f of 255\n", scale, difference);
    EXPECT_LT(difference, 6.0);

    // A Wayland window: nothing of it on the X server that DISPLAY names.
    EXPECT_FALSE(session.x_server().wait_for_window(test::WINDOW_TITLE, 0ms));
    const std::string log = run.stderr_text();
    EXPECT_NE(log.find("set_app_id(\"online.emberfallow.Launcher\")"), std::string::npos)
        << "the app id is not the desktop entry's";
    // Minimum equal to maximum, the whole window (libdecor's title bar included).
    const auto [min, max] = last_size_limits(log);
    EXPECT_FALSE(min.empty() || min == "0, 0") << "no minimum size";
    EXPECT_EQ(min, max) << "a resizable (maximizable) window";
  }
}

// X11 stays the way out: a WAYLAND_DISPLAY that names no compositor (a session's
// leftover) falls back to it, and SDL_VIDEODRIVER chooses outright.
TEST(WaylandWindowTest, OnX11WhenNoCompositorAnswersOrSdlVideoDriverSaysSo) {
  struct Case {
    const char* name;
    const char* wayland_display;  // nullptr: the session's own
    const char* sdl_videodriver;  // nullptr: unset
  };
  const Case cases[] = {
      {"no compositor behind WAYLAND_DISPLAY", "wayland-gone", nullptr},
      {"SDL_VIDEODRIVER=x11 on a Wayland session", nullptr, "x11"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::WestonSession session(1);
    LauncherRun run;
    test::Environment env = run.environment(session.environment(), offline_url());
    if (c.wayland_display != nullptr) env["WAYLAND_DISPLAY"] = c.wayland_display;
    if (c.sdl_videodriver != nullptr) env["SDL_VIDEODRIVER"] = c.sdl_videodriver;
    run.start(env);
    const auto window = session.x_server().wait_for_window(test::WINDOW_TITLE, DEADLINE,
                                                           [&] { return run.process().running(); });
    EXPECT_TRUE(window) << "no X11 window; " << run.stderr_text();
  }
}

// Typing and clicking through weston at scale 2, as a player on such a desktop does.
TEST(WaylandWindowTest, PlayThroughTheFormAtScale2) {
  test::WestonSession session(2);
  LauncherRun run;
  const fs::path game = run.dir() / "server-game", runtime = run.dir() / "server-runtime";
  test::write_file(game / "vyr_client.exe", "MZ stand-in client");
  test::write_file(game / "data/maps/town.bin", std::string(200'000, 't'));
  fs::create_directories(runtime);
  test::write_tar_zst(runtime / "wine-9.0-x86_64.tar.zst", test::standin_wine_members());
  test::write_file(runtime / "d3d9.dll", test::standin_file("d3d9.dll"));
  test::write_file(runtime / "dxvk.conf", test::standin_file("dxvk.conf"));
  test::FakeGameServer server(game, runtime);
  server.add_account("alice", "secret1");
  // Signed in before: the form opens on "Sign in" with the name filled in.
  test::write_file(run.dir() / "config/Emberfallow/launcher.json",
                   R"({"username": "alice", "secret": "", "remember": false, "language": "en"})");
  run.start(run.environment(session.environment(), server.url()));

  const auto seen = wait_for_content(session, run, palette::DOT_ONLINE, "play_online");
  ASSERT_TRUE(seen) << "no window with the server online; " << run.stderr_text();
  const auto at = [&](int x, int y) { return std::pair{seen->at.x + 2 * x, seen->at.y + 2 * y}; };
  // Pictures of the output until `shows` holds, the last one kept to look at.
  const auto output_shows = [&](const std::string& name,
                                const std::function<bool(const Screenshot&)>& shows) {
    const fs::path png = run.dir() / (name + ".png");
    const bool shown = test::eventually(
        DEADLINE,
        [&] {
          if (!run.process().running() || !session.capture(png)) return false;
          const auto shot = Screenshot::load(png);
          return shot && shows(*shot);
        },
        200ms);
    std::error_code ignored;
    fs::copy_file(png, "wayland_e2e_" + name + ".png", fs::copy_options::overwrite_existing,
                  ignored);
    return shown;
  };
  // The Password field (its top at 334 in the sign-in form): a click gives it the gold
  // focus border, two physical rows high; what is typed then shows in it.
  constexpr int PASSWORD_TOP = 334;
  const auto [field_x, field_y] = at(570, PASSWORD_TOP + 15);
  session.click(field_x, field_y);
  ASSERT_TRUE(output_shows("play_focus", [&](const Screenshot& s) {
    const auto [left, top] = at(430, PASSWORD_TOP);
    const auto [right, bottom] = at(710, PASSWORD_TOP);
    return s.count_near(left, top, right, bottom + 2, Rgba{226, 184, 104}, 16) > 500;
  })) << "no focus border after a click on the Password field";
  session.type("secret1");
  ASSERT_TRUE(output_shows("play_typed", [&](const Screenshot& s) {
    const auto [left, top] = at(412, PASSWORD_TOP + 4);
    const auto [right, bottom] = at(728, PASSWORD_TOP + 27);
    return s.count_near(left, top, right, bottom, Rgba{236, 222, 196}, 40) > 20;
  })) << "the typed password does not show";
  // Play, centred at 456.
  const auto [play_x, play_y] = at(500, 456);
  session.click(play_x, play_y);

  const auto status = run.process().wait_for_exit(DEADLINE);
  for (pid_t wrapper : test::game_wrappers_in(run.dir() / "data/Emberfallow/game"))
    kill(-wrapper, SIGKILL);
  std::error_code ignored;
  const fs::path log = run.dir() / "data/Emberfallow/launcher.log";
  ASSERT_EQ(status, 0) << run.stderr_text()
                       << (fs::exists(log, ignored) ? test::read_file(log) : std::string());
  EXPECT_NE(run.stderr_text().find("game wrapper started, pid "), std::string::npos);
}

}  // namespace
}  // namespace ember
