// The screen driven through a real toolkit context without a display: input goes in
// through the toolkit's own IO, frames run exactly as in the window, and the worker
// start is recorded instead of run.

#include <gtest/gtest.h>

#include <imgui.h>

#include <string>
#include <vector>

#include "ui/app/frame.h"
#include "ui/screen/fonts.h"
#include "ui/screen/screen_layout.h"

namespace ember {
namespace {

constexpr int ENTER_KEY = 40;  // any free slot of the key table will do

class ScreenInputTest : public ::testing::Test {
 protected:
  ScreenInputTest() {
    ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;
    io.DisplaySize = ImVec2(WINDOW_WIDTH, WINDOW_HEIGHT);
    io.DeltaTime = 1.0f / 60;
    io.KeyMap[ImGuiKey_Enter] = ENTER_KEY;
    fonts = install_fonts(1.0f);
    app.shared = std::make_shared<SharedState>();
    app.wake = [] {};
    app.servers = {"http://127.0.0.1:9"};
    app.services.start_play = [this](PlayJob job) { jobs.push_back(std::move(job)); };
  }
  ~ScreenInputTest() override { ImGui::DestroyContext(); }

  void frame() {
    ImGui::NewFrame();
    update_frame(app, fonts, ImGui::GetTime());
    ImGui::Render();
  }

  void move_to(Point p) {
    ImGui::GetIO().MousePos = ImVec2(p.x, p.y);
    frame();
  }
  void click(Point p) {
    move_to(p);
    ImGui::GetIO().MouseDown[0] = true;
    frame();
    ImGui::GetIO().MouseDown[0] = false;
    frame();
  }
  void type(const char* text) {
    ImGui::GetIO().AddInputCharactersUTF8(text);
    frame();
  }
  void press_enter() {
    ImGui::GetIO().KeysDown[ENTER_KEY] = true;
    frame();
    ImGui::GetIO().KeysDown[ENTER_KEY] = false;
    frame();
  }

  FormLayout layout() const {
    return form_layout({0, 0, WINDOW_WIDTH, WINDOW_HEIGHT}, 26, form_mode(app));
  }

  Fonts fonts;
  LauncherApp app;
  std::vector<PlayJob> jobs;
};

TEST_F(ScreenInputTest, FieldsRefuseCharactersBeyondTheirLimit) {
  frame();
  click(layout().username.centre());
  type("abcdefghijklmnopqrstuvwxyz0123");
  EXPECT_EQ(app.username, "abcdefghijklmnopqrstuvwx");  // 24 characters
  type("more");
  EXPECT_EQ(app.username, "abcdefghijklmnopqrstuvwx");

  // The limit counts characters: 24 two-byte letters fit, a 25th does not.
  // An active field owns its text, so leave it before changing the text from outside.
  click(layout().password.centre());
  app.username.clear();
  click(layout().username.centre());
  std::string cyrillic;
  for (int i = 0; i < 25; ++i) cyrillic += "\u0436";
  type(cyrillic.c_str());
  EXPECT_EQ(app.username, cyrillic.substr(0, 48));
}

TEST_F(ScreenInputTest, TheMainButtonOnlyWorksOnline) {
  app.username = "alice";
  app.password = "secret1";
  frame();
  click(layout().button.centre());  // still connecting
  app.shared->set_server(ServerState::Offline{});
  click(layout().button.centre());
  EXPECT_TRUE(jobs.empty());
  EXPECT_FALSE(app.shared->phase());

  app.shared->set_server(ServerState::Online{ServerInfo{.registration_open = true}});
  click(layout().button.centre());
  ASSERT_EQ(jobs.size(), 1u);
  EXPECT_EQ(jobs[0].username, "alice");
}

TEST_F(ScreenInputTest, EnterInThePasswordFieldSubmitsWhateverTheServerState) {
  app.shared->set_server(ServerState::Offline{});
  app.username = "alice";
  frame();
  click(layout().password.centre());
  type("secret1");
  press_enter();
  ASSERT_EQ(jobs.size(), 1u);
  EXPECT_EQ(jobs[0].password, "secret1");

  // Enter in another field does nothing.
  app.shared->set_phase(Phase::Failed{"x"});
  click(layout().username.centre());
  press_enter();
  EXPECT_EQ(jobs.size(), 1u);
}

TEST_F(ScreenInputTest, TabsArrowsAndTheRememberBox) {
  app.create_mode = false;
  app.remember = true;
  frame();
  const FormLayout sign_in = layout();
  click(sign_in.language_left.centre());
  EXPECT_EQ(app.language, 19u);
  click(sign_in.language_right.centre());
  click(sign_in.language_right.centre());
  EXPECT_EQ(app.language, 1u);
  click(sign_in.check_box.centre());
  EXPECT_FALSE(app.remember);

  // Offline: the create tab ignores clicks; while connecting it works.
  app.shared->set_server(ServerState::Offline{});
  click(sign_in.create_tab);
  EXPECT_FALSE(app.create_mode);
  app.shared->set_server(ServerState::Checking{});
  click(sign_in.create_tab);
  EXPECT_TRUE(app.create_mode);
  // Closing registration later does not leave the mode.
  app.shared->set_server(ServerState::Online{ServerInfo{.registration_open = false}});
  frame();
  EXPECT_TRUE(app.create_mode);
  click(sign_in.sign_in_tab);
  EXPECT_FALSE(app.create_mode);
}

TEST_F(ScreenInputTest, TheFormIsHiddenWhileBusy) {
  app.username = "alice";
  app.password = "secret1";
  app.shared->set_server(ServerState::Online{ServerInfo{.registration_open = true}});
  app.shared->set_phase(Phase::Busy{"Signing in..."});
  frame();
  click(layout().button.centre());
  move_to(layout().password.centre());
  press_enter();
  EXPECT_TRUE(jobs.empty());
}

TEST(FrameRequests, RepaintWhileBusyAndCloseAfterStarted) {
  LauncherApp app;
  const auto t0 = std::chrono::steady_clock::time_point{} + std::chrono::hours(1);
  using std::chrono::milliseconds;

  EXPECT_FALSE(frame_requests(app, std::nullopt, t0).repaint_soon);
  EXPECT_FALSE(frame_requests(app, Phase::Failed{"x"}, t0).repaint_soon);
  EXPECT_TRUE(frame_requests(app, Phase::Busy{"x"}, t0).repaint_soon);
  EXPECT_FALSE(app.started_seen_at);

  // The first frame that sees Started starts the clock; closing comes after 2.5 s.
  EXPECT_FALSE(frame_requests(app, Phase::Started{}, t0).close);
  EXPECT_EQ(app.started_seen_at, t0);
  EXPECT_FALSE(frame_requests(app, Phase::Started{}, t0 + milliseconds(2500)).close);
  EXPECT_EQ(app.started_seen_at, t0);
  EXPECT_TRUE(frame_requests(app, Phase::Started{}, t0 + milliseconds(2534)).close);
  EXPECT_TRUE(frame_requests(app, Phase::Started{}, t0 + milliseconds(2567)).repaint_soon);
}

}  // namespace
}  // namespace ember
