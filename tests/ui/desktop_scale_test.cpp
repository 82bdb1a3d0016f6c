// The desktop's scale as X11 states it, and the frame mapped onto a larger window.

#include "ui/desktop_scale.h"

#include <gtest/gtest.h>

#include <cfloat>

#include <imgui.h>

#include "ui/screen_layout.h"

namespace ember {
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
