/*
 * Tests for FrameDamage, which compares a frame's draw data with the frame before it. compare
 * returns nullopt when the whole window must be painted, an empty PixelBox when nothing changed,
 * and otherwise a box in physical pixels clamped to the framebuffer. clip_draw_data then narrows
 * every draw command to such a box. The fixture makes frames from lists of filled rectangles, so
 * each test controls exactly what differs between two calls.
 */
#include "ui/platform/frame_damage.h"

#include <gtest/gtest.h>

#include <imgui.h>

#include <memory>

#include "progress/shared_state.h"
#include "ui/app/frame.h"
#include "ui/screen/fonts.h"
#include "ui/screen/screen_layout.h"

namespace ember {
namespace {

class FrameDamageTest : public ::testing::Test {
 protected:
  // Each test gets a fresh context. A null IniFilename keeps ImGui from reading or writing a
  // settings file.
  FrameDamageTest() {
    ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;
    io.DisplaySize = ImVec2(WINDOW_WIDTH, WINDOW_HEIGHT);
    io.DeltaTime = 1.0f / 30;
  }
  ~FrameDamageTest() override { ImGui::DestroyContext(); }

  // One list of filled rectangles as a frame's draw data, at `scale`.
  ImDrawData& frame_of(const std::vector<ImVec4>& rects, float scale = 1.0f) {
    // Each call replaces list and data, so the returned reference describes only the latest frame.
    list = std::make_unique<ImDrawList>(ImGui::GetDrawListSharedData());
    list->_ResetForNewFrame();
    list->PushClipRect(ImVec2(0, 0), ImVec2(WINDOW_WIDTH, WINDOW_HEIGHT));
    for (const ImVec4& r : rects)
      list->AddRectFilled(ImVec2(r.x, r.y), ImVec2(r.z, r.w), IM_COL32(20, 220, 20, 255));
    lists[0] = list.get();
    data = ImDrawData();
    data.Valid = true;
    data.CmdLists = lists;
    data.CmdListsCount = 1;
    data.TotalVtxCount = list->VtxBuffer.Size;
    data.TotalIdxCount = list->IdxBuffer.Size;
    data.DisplayPos = ImVec2(0, 0);
    data.DisplaySize = ImVec2(WINDOW_WIDTH, WINDOW_HEIGHT);
    data.FramebufferScale = ImVec2(scale, scale);
    return data;
  }

  static constexpr int WIDTH = static_cast<int>(WINDOW_WIDTH);
  static constexpr int HEIGHT = static_cast<int>(WINDOW_HEIGHT);
  std::unique_ptr<ImDrawList> list;
  ImDrawList* lists[1] = {nullptr};
  ImDrawData data;
  FrameDamage damage;
};

// The first compare has no earlier frame and asks for a full paint. An identical frame gives an
// empty box, and forget() makes the next compare ask for a full paint again.
TEST_F(FrameDamageTest, FirstFrameAndAfterAnExposureArePaintedWhole) {
  EXPECT_EQ(damage.compare(frame_of({{10, 10, 20, 20}}), WIDTH, HEIGHT), std::nullopt);
  EXPECT_EQ(damage.compare(frame_of({{10, 10, 20, 20}}), WIDTH, HEIGHT), PixelBox{});
  damage.forget();
  EXPECT_EQ(damage.compare(frame_of({{10, 10, 20, 20}}), WIDTH, HEIGHT), std::nullopt);
}

// The old rectangle spans 100..120 and the new one 130..150, both 200..210.5 tall. Their union is
// 100..150 by 200..210.5. Widened by a pixel, with 210.5 rounded up to 211, that gives 99,199 to
// 151,212.
TEST_F(FrameDamageTest, MovedShapeDamagesWhereItWasAndWhereItIsWithAPixelToSpare) {
  damage.compare(frame_of({{0, 0, 5, 5}, {100, 200, 120, 210}}), WIDTH, HEIGHT);
  EXPECT_EQ(damage.compare(frame_of({{0, 0, 5, 5}, {130, 200, 150, 210.5f}}), WIDTH, HEIGHT),
            (PixelBox{99, 199, 151, 212}));
}

// At scale 2 the union 990..1000 by 10..20 becomes 1980..2000 by 20..40. Widening gives 1979 and
// 19..41, and the right edge stops at the framebuffer's 2000.
TEST_F(FrameDamageTest, BoxIsInPhysicalPixelsAndInsideTheFramebuffer) {
  damage.compare(frame_of({{990, 10, 1000, 20}}, 2.0f), WIDTH * 2, HEIGHT * 2);
  EXPECT_EQ(damage.compare(frame_of({{995, 10, 1000, 20}}, 2.0f), WIDTH * 2, HEIGHT * 2),
            (PixelBox{1979, 19, 2000, 41}));
}

// When the number of commands changes, nothing lines up, so both that frame and the next ask for a
// full paint.
TEST_F(FrameDamageTest, CommandsThatDoNotLineUpArePaintedWhole) {
  damage.compare(frame_of({{10, 10, 20, 20}}), WIDTH, HEIGHT);
  EXPECT_EQ(damage.compare(frame_of({{10, 10, 20, 20}, {30, 30, 40, 40}}), WIDTH, HEIGHT),
            std::nullopt);
  EXPECT_EQ(damage.compare(frame_of({{10, 10, 20, 20}}), WIDTH, HEIGHT), std::nullopt);
}

// The box is in physical pixels, and the clip rectangles are in logical ones. At scale 2, the box
// 4,6,30,50 becomes 2,3,15,25.
TEST_F(FrameDamageTest, ClippingNarrowsEveryCommandToTheBox) {
  ImDrawData& frame = frame_of({{10, 10, 20, 20}}, 2.0f);
  clip_draw_data(frame, PixelBox{4, 6, 30, 50});
  const ImVec4 clip = frame.CmdLists[0]->CmdBuffer[0].ClipRect;
  EXPECT_EQ(clip.x, 2.0f);
  EXPECT_EQ(clip.y, 3.0f);
  EXPECT_EQ(clip.z, 15.0f);
  EXPECT_EQ(clip.w, 25.0f);
}

// The real busy view: while "Signing in..." animates, only the bar changes from one
// frame to the next, never the rest of the window.
TEST_F(FrameDamageTest, BusyViewDamagesOnlyTheBar) {
  const Fonts fonts = install_fonts(1.0f);
  LauncherApp app;
  app.shared = std::make_shared<SharedState>();
  app.wake = [] {};
  app.shared->set_phase(Phase::Busy{"Signing in..."});
  const Rect bar = busy_layout(Rect{0, 0, WINDOW_WIDTH, WINDOW_HEIGHT},
                               column_top(Rect{0, 0, WINDOW_WIDTH, WINDOW_HEIGHT}, std::nullopt,
                                          ScreenView::Busy))
                       .bar;
  int partial = 0;
  for (int i = 0; i < 20; ++i) {
    ImGui::NewFrame();
    update_frame(app, fonts, 0.05 * i);
    ImGui::Render();
    const auto box = damage.compare(*ImGui::GetDrawData(), WIDTH, HEIGHT);
    if (i == 0 || !box || box->empty()) continue;
    ++partial;
    EXPECT_GE(box->left, bar.left - 2);
    EXPECT_LE(box->right, bar.right + 2);
    EXPECT_GE(box->top, bar.top - 2);
    EXPECT_LE(box->bottom, bar.bottom + 2);
  }
  EXPECT_GT(partial, 10);
}

}  // namespace
}  // namespace ember
