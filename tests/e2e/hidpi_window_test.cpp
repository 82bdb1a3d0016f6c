// The window on a desktop at twice the scale (Xft.dpi 192): opened at 2000 x 1320
// physical pixels with the same layout, so its screenshot halved matches the one at
// scale 1, while its text is drawn at the full size rather than stretched. On screens
// without room for that it opens at the largest quarter step that fits, and on one too
// small even at scale 1 it keeps its form and button on screen.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "desktop_session.h"
#include "loopback_server.h"
#include "screenshot.h"
#include "temp_dir.h"
#include "ui/screen/palette.h"

namespace ember {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::Screenshot;

// A screen with room for the doubled window.
constexpr const char* LARGE_SCREEN = "2400x1600x24";

// The band at the left end of the form's button ("Create & Play" with fresh settings),
// in logical pixels, and its colour while the server is being asked or is offline; the
// whole button is 300 x 40 around (500, 532).
constexpr int BUTTON_BAND_X = 380, BUTTON_BAND_Y = 532;
constexpr int BUTTON_LEFT = 350, BUTTON_TOP = 512, BUTTON_RIGHT = 650, BUTTON_BOTTOM = 552;
const Rgba BUTTON_INACTIVE{70, 82, 66};

// A window's or the screen's rectangle in physical pixels.
struct Area {
  int x = 0, y = 0, width = 0, height = 0;
  bool operator==(const Area&) const = default;
  bool contains(const Area& inner) const {
    return inner.x >= x && inner.y >= y && inner.x + inner.width <= x + width &&
           inner.y + inner.height <= y + height;
  }
};

void PrintTo(const Area& a, std::ostream* out) {
  *out << a.width << "x" << a.height << " at (" << a.x << "," << a.y << ")";
}

// Luma of one pixel, 0..255.
double luma(Rgba c) { return 0.299 * c.r + 0.587 * c.g + 0.114 * c.b; }

// One window at one desktop scale: its own X server, the launcher with an unreachable
// server (so the footer settles on "offline") and, once settled, its screenshot.
class ScaledWindow {
 public:
  explicit ScaledWindow(const std::string& resources, const std::string& screen = LARGE_SCREEN)
      : display_(screen) {
    if (!resources.empty()) resources_set_ = display_.set_resources(resources);
  }

  bool resources_set() const { return resources_set_; }

  // The part of the screen a window manager's panels leave free, as it states it on the
  // root window: "x,y,width,height".
  bool set_work_area(const std::string& area) const {
    return test::run_tool(
               {"xprop", "-root", "-f", "_NET_WORKAREA", "32c", "-set", "_NET_WORKAREA", area},
               display_.environment())
               .status == 0;
  }

  // Starts the launcher, with `extra` added to its environment, and waits for its window.
  bool open(const test::Environment& extra = {}) {
    test::Environment env = test::window_launcher_environment(
        display_.environment(), dir_.path(),
        "http://127.0.0.1:" + std::to_string(test::closed_loopback_port()));
    for (const auto& [name, value] : extra) env[name] = value;
    launcher_ = std::make_unique<test::LoggedProcess>(
        std::vector<std::string>{EMBERFALLOW_LAUNCHER_PROGRAM}, env, dir_ / "launcher.out",
        dir_ / "launcher.err");
    const auto window =
        display_.wait_for_window(test::WINDOW_TITLE, 30s, [this] { return launcher_->running(); });
    if (!window) return false;
    window_ = *window;
    return true;
  }

  // Where the window is on the screen (no window manager frames it here).
  std::optional<Area> geometry() const {
    const test::ToolResult shell = display_.xdotool({"getwindowgeometry", "--shell", window_});
    if (shell.status != 0) return std::nullopt;
    Area area;
    int found = 0;
    std::istringstream lines(shell.output);
    for (std::string line; std::getline(lines, line);) {
      const auto equals = line.find('=');
      if (equals == std::string::npos) continue;
      const std::string name = line.substr(0, equals);
      int* field = name == "X"        ? &area.x
                   : name == "Y"      ? &area.y
                   : name == "WIDTH"  ? &area.width
                   : name == "HEIGHT" ? &area.height
                                      : nullptr;
      if (field == nullptr) continue;
      *field = std::stoi(line.substr(equals + 1));
      ++found;
    }
    if (found != 4) return std::nullopt;
    return area;
  }

  // Screenshots of the whole screen until `shows` holds; the last one is kept in the
  // build folder under `name` either way, to look at.
  std::optional<Screenshot> screen_showing(const std::function<bool(const Screenshot&)>& shows,
                                           const std::string& name) {
    const auto until = std::chrono::steady_clock::now() + 60s;
    const fs::path png = dir_ / (name + ".png");
    std::optional<Screenshot> shown;
    while (!shown && std::chrono::steady_clock::now() < until && launcher_->running()) {
      if (display_.capture("root", png)) {
        auto shot = Screenshot::load(png);
        if (shot && shows(*shot)) shown = std::move(shot);
      }
      if (!shown) std::this_thread::sleep_for(100ms);
    }
    std::error_code ignored;
    fs::copy_file(png, "window_e2e_" + name + ".png", fs::copy_options::overwrite_existing,
                  ignored);
    return shown;
  }

  // Clicks at window coordinates and takes screenshots until `shows` holds.
  bool click_until(int x, int y, const std::function<bool(const Screenshot&)>& shows) {
    display_.focus(window_);
    display_.click(window_, x, y);
    const auto until = std::chrono::steady_clock::now() + 30s;
    const fs::path png = dir_ / "after_click.png";
    while (std::chrono::steady_clock::now() < until && launcher_->running()) {
      if (display_.capture(window_, png)) {
        auto shot = Screenshot::load(png);
        if (shot && shows(*shot)) return true;
      }
      std::this_thread::sleep_for(100ms);
    }
    std::error_code ignored;
    fs::copy_file(png, "window_e2e_scale2_click.png", fs::copy_options::overwrite_existing,
                  ignored);
    return false;
  }

  // Opens the window and waits until the footer settles on "offline"; its screenshot.
  std::optional<Screenshot> settle(int scale, const std::string& name) {
    if (!open()) return std::nullopt;
    const auto until = std::chrono::steady_clock::now() + 60s;
    const fs::path png = dir_ / (name + ".png");
    while (std::chrono::steady_clock::now() < until && launcher_->running()) {
      if (display_.capture(window_, png)) {
        auto shot = Screenshot::load(png);
        // The footer's dot, 20 x 642 in logical pixels, turns to the offline colour.
        if (shot && test::near(shot->at(20 * scale, 642 * scale), palette::DOT_OFFLINE, 12)) {
          std::error_code ignored;
          fs::copy_file(png, "window_e2e_" + name + ".png", fs::copy_options::overwrite_existing,
                        ignored);
          return shot;
        }
      }
      std::this_thread::sleep_for(100ms);
    }
    return std::nullopt;
  }

 private:
  test::TempDir dir_;
  test::VirtualDisplay display_;
  bool resources_set_ = false;
  std::unique_ptr<test::LoggedProcess> launcher_;
  std::string window_;
};

// How far the doubled picture, each 2 x 2 block averaged, is from the one at scale 1:
// the mean difference per channel, 0..255.
double mean_difference_halved(const Screenshot& doubled, const Screenshot& single) {
  double total = 0;
  for (int y = 0; y < single.height(); ++y) {
    for (int x = 0; x < single.width(); ++x) {
      const Rgba a = doubled.at(2 * x, 2 * y), b = doubled.at(2 * x + 1, 2 * y),
                 c = doubled.at(2 * x, 2 * y + 1), d = doubled.at(2 * x + 1, 2 * y + 1);
      const Rgba s = single.at(x, y);
      total += std::abs((a.r + b.r + c.r + d.r) / 4.0 - s.r) +
               std::abs((a.g + b.g + c.g + d.g) / 4.0 - s.g) +
               std::abs((a.b + b.b + c.b + d.b) / 4.0 - s.b);
    }
  }
  return total / (3.0 * single.width() * single.height());
}

// Sharpness of the text in a box: the median of the luma steps between neighbours
// along the rows, counting only steps of an edge (more than 8 of 255; the box is mostly
// background). Stretching splits each edge into steps half as high; drawing at the full
// size keeps them.
double edge_steps(const std::function<double(int, int)>& at, int left, int top, int right,
                  int bottom) {
  std::vector<double> steps;
  for (int y = top; y < bottom; ++y) {
    for (int x = left; x + 1 < right; ++x) {
      const double step = std::abs(at(x + 1, y) - at(x, y));
      if (step > 8) steps.push_back(step);
    }
  }
  if (steps.empty()) return 0;
  const auto middle = steps.begin() + static_cast<std::ptrdiff_t>(steps.size() / 2);
  std::nth_element(steps.begin(), middle, steps.end());
  return steps[steps.size() / 2];
}

TEST(HiDpiWindowTest, AtXftDpi192TheWindowIsTwiceAsLargeAndLooksTheSameButSharp) {
  ScaledWindow plain("");
  const auto single = plain.settle(1, "scale1");
  ASSERT_TRUE(single) << "no settled window at scale 1";
  ASSERT_EQ(single->width(), 1000);
  ASSERT_EQ(single->height(), 660);

  ScaledWindow doubled_desktop("Xft.antialias:\t1\nXft.dpi:\t192\n");
  ASSERT_TRUE(doubled_desktop.resources_set());
  const auto doubled = doubled_desktop.settle(2, "scale2");
  ASSERT_TRUE(doubled) << "no settled window at scale 2";
  ASSERT_EQ(doubled->width(), 2000);
  ASSERT_EQ(doubled->height(), 1320);

  const double difference = mean_difference_halved(*doubled, *single);
  std::printf("mean difference of the halved picture: %.2f of 255\n", difference);
  EXPECT_LT(difference, 6.0);

  // The form's labels and fields, in logical pixels (the rows of the first screen).
  constexpr int LEFT = 250, TOP = 290, RIGHT = 750, BOTTOM = 420;
  const double sharp_single =
      edge_steps([&](int x, int y) { return luma(single->at(x, y)); }, LEFT, TOP, RIGHT, BOTTOM);
  const double sharp_doubled = edge_steps([&](int x, int y) { return luma(doubled->at(x, y)); },
                                          2 * LEFT, 2 * TOP, 2 * RIGHT, 2 * BOTTOM);
  // What a stretched window would show: the picture at scale 1 doubled with linear
  // filtering, as a compositor scales a window that does not scale itself.
  const auto stretched_at = [&](int x, int y) {
    const double fx = std::max(0.0, (x + 0.5) / 2 - 0.5), fy = std::max(0.0, (y + 0.5) / 2 - 0.5);
    const int x0 = static_cast<int>(fx), y0 = static_cast<int>(fy);
    const double tx = fx - x0, ty = fy - y0;
    const auto l = [&](int px, int py) { return luma(single->at(px, py)); };
    return (1 - ty) * ((1 - tx) * l(x0, y0) + tx * l(x0 + 1, y0)) +
           ty * ((1 - tx) * l(x0, y0 + 1) + tx * l(x0 + 1, y0 + 1));
  };
  const double sharp_stretched = edge_steps(stretched_at, 2 * LEFT, 2 * TOP, 2 * RIGHT, 2 * BOTTOM);
  std::printf("text edge steps: scale 1 %.1f, scale 2 %.1f, scale 1 stretched %.1f\n", sharp_single,
              sharp_doubled, sharp_stretched);
  EXPECT_GT(sharp_doubled, 0.8 * sharp_single);
  EXPECT_GT(sharp_doubled, 1.2 * sharp_stretched);

  // The pointer lands in logical pixels: a click on the first field (its top at 296 in
  // the layout) draws that field's gold focus border, two physical rows high.
  constexpr int FIELD_TOP = 296;
  const Rgba gold{226, 184, 104};
  EXPECT_TRUE(doubled_desktop.click_until(2 * 570, 2 * (FIELD_TOP + 15), [&](const Screenshot& s) {
    return s.count_near(2 * 430, 2 * FIELD_TOP, 2 * 710, 2 * FIELD_TOP + 3, gold, 16) > 500;
  })) << "no focus border after a click at twice the field's place";
}

TEST(HiDpiWindowTest, AtTwiceTheScaleTheWindowOpensAsLargeAsTheUsableAreaHasRoomFor) {
  struct Case {
    const char* name;  // of the screenshot too
    int screen_width, screen_height;
    const char* gdk_scale;  // nullptr: unset
    const char* resources;
    const char* work_area;  // nullptr: the whole screen
    float scale;
    Area window;
  };
  const Case cases[] = {
      // 1250 x 825 does not fit 768 rows: centred at 1, not 2000 x 1320 at (-317,-276).
      {"fit_1366x768_gdk_scale_2", 1366, 768, "2", "", nullptr, 1, {183, 54, 1000, 660}},
      {"fit_1920x1080_dpi_192",
       1920,
       1080,
       nullptr,
       "Xft.dpi:\t192\n",
       nullptr,
       1.5f,
       {210, 45, 1500, 990}},
      // A dock of 100 below leaves no room for 990 rows.
      {"fit_1920x1080_dock", 1920, 1080, "2", "", "0,0,1920,980", 1.25f, {335, 77, 1250, 825}},
      // Too small even at 1: under the top panel at the left edge, the button on screen.
      {"fit_800x600_panel", 800, 600, "2", "", "0,27,800,573", 1, {0, 27, 1000, 660}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Area screen{0, 0, c.screen_width, c.screen_height};
    ScaledWindow desktop(c.resources, std::to_string(c.screen_width) + "x" +
                                          std::to_string(c.screen_height) + "x24");
    if (*c.resources != '\0') {
      ASSERT_TRUE(desktop.resources_set());
    }
    if (c.work_area != nullptr) {
      ASSERT_TRUE(desktop.set_work_area(c.work_area));
    }
    test::Environment extra;
    if (c.gdk_scale != nullptr) extra["GDK_SCALE"] = c.gdk_scale;
    ASSERT_TRUE(desktop.open(extra)) << "no window";

    const auto window = desktop.geometry();
    ASSERT_TRUE(window) << "no geometry";
    EXPECT_EQ(*window, c.window);
    if (c.window.width <= c.screen_width && c.window.height <= c.screen_height) {
      EXPECT_TRUE(screen.contains(*window)) << "the window reaches past the screen";
    }

    // The button, where the layout at this scale puts it, is on screen and drawn there.
    const auto on_screen = [&](int x, int y) {
      return std::pair{window->x + static_cast<int>(std::lround(static_cast<float>(x) * c.scale)),
                       window->y + static_cast<int>(std::lround(static_cast<float>(y) * c.scale))};
    };
    const auto [left, top] = on_screen(BUTTON_LEFT, BUTTON_TOP);
    const auto [right, bottom] = on_screen(BUTTON_RIGHT, BUTTON_BOTTOM);
    EXPECT_TRUE(screen.contains({left, top, right - left, bottom - top}))
        << "the button is off screen";
    const std::pair<int, int> band = on_screen(BUTTON_BAND_X, BUTTON_BAND_Y);
    const int band_x = band.first;
    const int band_y = band.second;
    const auto shown = desktop.screen_showing(
        [&](const Screenshot& s) {
          return band_x < s.width() && band_y < s.height() &&
                 test::near(s.at(band_x, band_y), BUTTON_INACTIVE, 16);
        },
        c.name);
    EXPECT_TRUE(shown) << "no button band at (" << band_x << "," << band_y << ") on the screen";
  }
}

}  // namespace
}  // namespace ember
