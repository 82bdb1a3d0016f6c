// The desktop's scale as X11 states it, the window's scale and place on the screen, and
// the frame mapped onto a larger window.

#include "ui/platform/desktop_scale.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <ostream>

#include <imgui.h>

#include "ui/screen/screen_layout.h"

namespace ember {

// Found by the test framework's printer through the type's namespace.
void PrintTo(const WindowPlacement& p, std::ostream* out) {
  *out << "scale " << p.scale << ", " << p.window.width << "x" << p.window.height << " at ("
       << p.window.x << "," << p.window.y << ")";
}

namespace {

TEST(DesktopScale, FromGdkScaleElseXftDpi) {
  struct Case {
    const char* gdk_scale;
    const char* resources;
    float scale;
  };
  const Case cases[] = {
      {nullptr, "", 1},
      {nullptr, "Xft.dpi:\t96\n", 1},
      {nullptr, "Xft.antialias:\t1\nXft.dpi:\t192\nXft.hinting:\t1\n", 2},
      {nullptr, "Xft.dpi: 144", 1.5f},
      {nullptr, "Xft.dpi:\t120.0\n", 1.25f},
      {nullptr, "Xft.dpi:\t98\n", 1},     // a quarter step is the finest
      {nullptr, "Xft.dpi:\t72\n", 1},     // never smaller than designed
      {nullptr, "Xft.dpi:\t960\n", 4},    // nor beyond 4
      {nullptr, "Xft.dpi:\tlarge\n", 1},  // not a number
      {nullptr, "Xft.dpi:\t192px\n", 1},
      {nullptr, "Xft.dpi:\t-192\n", 1},
      {nullptr, "Xft.dpi:\tnan\n", 1},
      {nullptr, "Other.Xft.dpi:\t192\n", 1},  // another resource that ends alike
      {"2", "", 2},
      {"2", "Xft.dpi:\t96\n", 2},  // the explicit whole scale wins
      {"3", "", 3},
      {"9", "", 4},
      {"0", "Xft.dpi:\t192\n", 2},  // not usable: the resource decides
      {"1.5", "", 1},               // GTK takes whole numbers only
      {"", "Xft.dpi:\t144\n", 1.5f},
  };
  for (const auto& c : cases)
    EXPECT_EQ(desktop_scale_from(c.gdk_scale, c.resources), c.scale)
        << (c.gdk_scale ? c.gdk_scale : "(unset)") << " / " << c.resources;
}

TEST(DesktopScale, TheWindowOpensAtTheLargestQuarterStepThatFitsTheUsableArea) {
  struct Case {
    const char* screen;
    float desktop_scale;
    ScreenArea usable;
    WindowPlacement placement;
  };
  const Case cases[] = {
      {"full HD at 1", 1, {0, 0, 1920, 1080}, {1, {460, 210, 1000, 660}}},
      // 1250 x 825 is too high for 768 rows.
      {"1366x768 at 2", 2, {0, 0, 1366, 768}, {1, {183, 54, 1000, 660}}},
      {"1366x768 at 2, a panel", 2, {0, 32, 1366, 736}, {1, {183, 70, 1000, 660}}},
      {"1400x900 at 2", 2, {0, 0, 1400, 900}, {1.25f, {75, 37, 1250, 825}}},
      {"full HD at 2", 2, {0, 0, 1920, 1080}, {1.5f, {210, 45, 1500, 990}}},
      {"full HD at 2, a top panel", 2, {0, 32, 1920, 1048}, {1.5f, {210, 61, 1500, 990}}},
      // 990 rows no longer fit under a dock of 100.
      {"full HD at 2, a dock", 2, {0, 0, 1920, 980}, {1.25f, {335, 77, 1250, 825}}},
      {"full HD at 1.75", 1.75f, {0, 0, 1920, 1080}, {1.5f, {210, 45, 1500, 990}}},
      {"1440p at 2", 2, {0, 0, 2560, 1440}, {2, {280, 60, 2000, 1320}}},
      {"exactly the window", 2, {100, 50, 2000, 1320}, {2, {100, 50, 2000, 1320}}},
      {"a column short", 2, {0, 0, 1999, 1320}, {1.75f, {124, 82, 1750, 1155}}},
      {"4K at 4", 4, {0, 0, 3840, 2160}, {3.25f, {295, 7, 3250, 2145}}},
      {"a second monitor", 1.5f, {1920, 0, 1920, 1080}, {1.5f, {2130, 45, 1500, 990}}},
      // Never larger than the desktop asks for, and only in quarter steps.
      {"1440p at 1.3", 1.3f, {0, 0, 2560, 1440}, {1.25f, {655, 307, 1250, 825}}},
      {"1440p at nan", std::nanf(""), {0, 0, 2560, 1440}, {1, {780, 390, 1000, 660}}},
      // Too small even at 1: the corner, so that the form and its button show.
      {"800x600", 2, {0, 0, 800, 600}, {1, {0, 0, 1000, 660}}},
      {"800x600, a panel", 1, {0, 27, 800, 573}, {1, {0, 27, 1000, 660}}},
      {"1024x600", 1, {0, 0, 1024, 600}, {1, {0, 0, 1000, 660}}},
      {"no area", 2, {0, 0, 0, 0}, {1, {0, 0, 1000, 660}}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(place_window(c.desktop_scale, WINDOW_WIDTH, WINDOW_HEIGHT, c.usable), c.placement)
        << c.screen;
}

TEST(DesktopScale, TheFrameIsTheLogicalLayoutAtTheScaleWithThePointerInLogicalPixels) {
  ImGui::CreateContext();
  ImGuiIO& io = ImGui::GetIO();
  // What the backend reads from a window opened at twice the size.
  io.DisplaySize = ImVec2(2000, 1320);
  io.DisplayFramebufferScale = ImVec2(1, 1);
  io.MousePos = ImVec2(1140, 1072);
  apply_desktop_scale(io, 2);
  EXPECT_EQ(io.DisplaySize.x, WINDOW_WIDTH);
  EXPECT_EQ(io.DisplaySize.y, WINDOW_HEIGHT);
  EXPECT_EQ(io.DisplayFramebufferScale.x, 2);
  EXPECT_EQ(io.DisplayFramebufferScale.y, 2);
  EXPECT_EQ(io.MousePos.x, 570);
  EXPECT_EQ(io.MousePos.y, 536);

  // A pointer outside the window stays "nowhere".
  io.MousePos = ImVec2(-FLT_MAX, -FLT_MAX);
  apply_desktop_scale(io, 2);
  EXPECT_EQ(io.MousePos.x, -FLT_MAX);

  // At scale 1 the backend's figures stand as they are.
  io.DisplaySize = ImVec2(1000, 660);
  io.DisplayFramebufferScale = ImVec2(1, 1);
  io.MousePos = ImVec2(501.5f, 33);
  apply_desktop_scale(io, 1);
  EXPECT_EQ(io.DisplaySize.x, 1000);
  EXPECT_EQ(io.DisplayFramebufferScale.x, 1);
  EXPECT_EQ(io.MousePos.x, 501.5f);
  ImGui::DestroyContext();
}

}  // namespace
}  // namespace ember
