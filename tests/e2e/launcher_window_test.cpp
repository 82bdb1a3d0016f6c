// The launcher as a user meets it: its own X server, a real window with software
// OpenGL, input through XTEST, screenshots, a loopback game server and the stand-in
// Wine runtime. Each wait polls for something the window shows or the process does;
// the deadlines only keep a broken build from hanging the run.

#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <regex>
#include <thread>

#include <nlohmann/json.hpp>

#include "desktop_session.h"
#include "eventually.h"
#include "fake_game_server.h"
#include "loopback_server.h"
#include "process_table.h"
#include "runtime_builder.h"
#include "screenshot.h"
#include "temp_dir.h"

namespace ember {
namespace {
namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::Screenshot;

constexpr auto DEADLINE = 60s;

// Window coordinates of the things the tests click and look at (logo present).
struct Spot {
  int x, y;
};
constexpr Spot CREATE_TAB{600, 270};
constexpr Spot FOOTER_DOT{20, 642};
// Sign-in mode rows, and create mode rows.
constexpr int SIGN_IN_PASSWORD_TOP = 334;
constexpr Spot SIGN_IN_BUTTON_BAND{380, 456};
constexpr int CREATE_ROW_TOPS[] = {296, 334, 372, 410};  // username, e-mail, password, repeat
constexpr Spot CREATE_BUTTON{500, 532};

const Rgba FIELD_EDGE{104, 70, 38};
const Rgba GOLD{226, 184, 104};
const Rgba PARCHMENT{236, 222, 196};

// Holds a server's answers back until the test lets them go, and lets them go at the
// latest when it goes away, so no server thread waits for ever.
class AnswerGate {
 public:
  AnswerGate() : opened_(promise_.get_future().share()) {}
  ~AnswerGate() { (*this)(); }
  AnswerGate(const AnswerGate&) = delete;
  AnswerGate& operator=(const AnswerGate&) = delete;

  std::shared_future<void> opened() const { return opened_; }
  void operator()() {
    if (open_) return;
    promise_.set_value();
    open_ = true;
  }

 private:
  std::promise<void> promise_;
  std::shared_future<void> opened_;
  bool open_ = false;
};

class LauncherWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::write_file(dir_ / "server-game/vyr_client.exe", "MZ stand-in client");
    test::write_file(dir_ / "server-game/data/maps/town.bin", std::string(200'000, 't'));
    fs::create_directories(dir_ / "server-runtime");
    test::write_tar_zst(dir_ / "server-runtime/wine-9.0-x86_64.tar.zst",
                        test::standin_wine_members());
    test::write_file(dir_ / "server-runtime/d3d9.dll", test::standin_file("d3d9.dll"));
    test::write_file(dir_ / "server-runtime/dxvk.conf", test::standin_file("dxvk.conf"));
  }

  void TearDown() override {
    // The game runs on in a process group of its own after the launcher has gone.
    for (pid_t wrapper : test::game_wrappers_in(dir_ / "data/Emberfallow/game"))
      kill(-wrapper, SIGKILL);
  }

  fs::path settings_file() const { return dir_ / "config/Emberfallow/launcher.json"; }

  void seed_settings(const nlohmann::json& settings) {
    test::write_file(settings_file(), settings.dump(2));
  }

  test::Environment launcher_environment(const std::string& server_url) const {
    return test::window_launcher_environment(display_.environment(), dir_.path(), server_url);
  }

  void start(const test::Environment& env) {
    launcher_ = std::make_unique<test::LoggedProcess>(
        std::vector<std::string>{EMBERFALLOW_LAUNCHER_PROGRAM}, env, dir_ / "launcher.out",
        dir_ / "launcher.err");
    const auto found =
        display_.wait_for_window(test::WINDOW_TITLE, 30s, [this] { return launcher_->running(); });
    ASSERT_TRUE(found) << "no window; stderr: " << stderr_text();
    window_ = *found;
  }

  std::string stderr_text() const {
    std::error_code ec;
    if (!fs::exists(dir_ / "launcher.err", ec)) return {};
    return test::read_file(dir_ / "launcher.err");
  }

  // A screenshot of the window, also kept in the working directory for a person to see.
  Screenshot shot(const std::string& name) {
    const fs::path png = dir_ / (name + ".png");
    EXPECT_TRUE(display_.capture(window_, png));
    std::error_code ec;
    fs::copy_file(png, "window_e2e_" + name + ".png", fs::copy_options::overwrite_existing, ec);
    auto loaded = Screenshot::load(png);
    if (!loaded) {
      ADD_FAILURE() << "screenshot " << name << " did not decode";
      return Screenshot{};
    }
    EXPECT_EQ(loaded->width(), 1000);
    EXPECT_EQ(loaded->height(), 660);
    return *loaded;
  }

  // Takes screenshots until `ready` holds; returns the last one.
  Screenshot wait_until(const std::string& name,
                        const std::function<bool(const Screenshot&)>& ready) {
    const auto until = std::chrono::steady_clock::now() + DEADLINE;
    while (true) {
      Screenshot s = shot(name);
      if (ready(s)) return s;
      if (std::chrono::steady_clock::now() > until || !launcher_->running()) {
        ADD_FAILURE() << "the window never showed " << name << "; stderr: " << stderr_text();
        return s;
      }
      std::this_thread::sleep_for(100ms);
    }
  }

  static bool dot_is(const Screenshot& s, Rgba colour) {
    return test::near(s.at(FOOTER_DOT.x, FOOTER_DOT.y), colour, 12);
  }
  // The 1-px top border of a 320-wide field whose top is at `top` + 0.5.
  static bool border_is(const Screenshot& s, int top, Rgba colour) {
    return s.count_near(430, top, 710, top + 1, colour, 16) > 250;
  }
  static bool has_text(const Screenshot& s, int top) {
    return s.count_near(412, top + 4, 728, top + 27, PARCHMENT, 40) > 10;
  }
  static bool red_sentence_at(const Screenshot& s, int y) {
    return s.count_near(0, y - 9, 1000, y + 9, Rgba{240, 96, 80}, 40) > 30;
  }

  // Clicks a field and waits for its gold focus border.
  void focus_field(int top, const std::string& name) {
    display_.click(window_, 570, top + 15);
    wait_until(name, [&](const Screenshot& s) { return border_is(s, top, GOLD); });
  }

  void type_into(int top, const std::string& text, const std::string& name) {
    focus_field(top, name + "_focus");
    display_.key("ctrl+a");
    display_.type(text);
    wait_until(name, [&](const Screenshot& s) { return has_text(s, top); });
  }

  test::TempDir dir_;
  test::VirtualDisplay display_;
  std::unique_ptr<test::LoggedProcess> launcher_;
  std::string window_;
};

TEST_F(LauncherWindowTest, TestLoginSignsInStartsTheGameAndClosesTheWindow) {
  test::FakeGameServer server(dir_ / "server-game", dir_ / "server-runtime");
  server.add_account("alice", "secret1");
  test::Environment env = launcher_environment(server.url());
  env["EMBERFALLOW_TEST_LOGIN"] = "alice:secret1";
  ASSERT_NO_FATAL_FAILURE(start(env));

  // The wrapper line comes just before the worker reports Started.
  test::eventually(DEADLINE, [&] {
    return stderr_text().find("game wrapper started, pid ") != std::string::npos ||
           !launcher_->running();
  });
  const auto game_started = std::chrono::steady_clock::now();
  const auto status = launcher_->wait_for_exit(DEADLINE);
  const auto gone = std::chrono::steady_clock::now();

  ASSERT_EQ(status, 0) << stderr_text();
  EXPECT_TRUE(std::regex_search(stderr_text(), std::regex("game wrapper started, pid \\d+\n")))
      << stderr_text();
  EXPECT_GE(gone - game_started, 2500ms);  // it waits for the 2.5 s, never less
  EXPECT_FALSE(display_.wait_for_window(test::WINDOW_TITLE, 0ms));
  const auto saved = nlohmann::json::parse(test::read_file(settings_file()));
  EXPECT_EQ(saved["username"], "alice");
  EXPECT_EQ(saved["language"], "en");
  EXPECT_EQ(saved["remember"], true);
}

// Closing the window while a game file's request is held: the process leaves, and
// once the server answers, no request of a later step arrives and no game starts.
// SIGTERM reaches the launcher as SDL's quit event, the same way a window manager's
// close does (this display has no window manager to ask).
TEST_F(LauncherWindowTest, ClosingDuringADownloadLeavesAndStartsNothingMore) {
  test::FakeGameServer server(dir_ / "server-game", dir_ / "server-runtime");
  server.add_account("alice", "secret1");
  server.hold_once("/client/files/data/maps/town.bin");
  test::Environment env = launcher_environment(server.url());
  env["EMBERFALLOW_TEST_LOGIN"] = "alice:secret1";
  ASSERT_NO_FATAL_FAILURE(start(env));
  test::eventually(DEADLINE, [&] { return server.held_arrived() || !launcher_->running(); });
  ASSERT_TRUE(server.held_arrived()) << stderr_text();

  ASSERT_EQ(kill(launcher_->pid(), SIGTERM), 0);
  EXPECT_EQ(launcher_->wait_for_exit(DEADLINE), 0) << stderr_text();
  server.release_held();

  EXPECT_TRUE(server.requests_under("/client/runtime/").empty());
  EXPECT_EQ(stderr_text().find("game wrapper started"), std::string::npos) << stderr_text();
  EXPECT_FALSE(fs::exists(dir_ / "data/Emberfallow/prefix"));
}

// The sign-in text is taken out of the launcher's environment at its start: the helpers
// GLib starts for the keyring (dbus-launch and the bus and keyring daemons after it)
// outlive the launcher and must not carry the password. With no bus address and no
// bus socket, GLib autolaunches `dbus-launch` from PATH; this one writes down the
// environment it was given and fails, so the launcher goes on without a keyring.
TEST_F(LauncherWindowTest, TheKeyringsHelpersDoNotInheritTheTestLogin) {
  test::FakeGameServer server(dir_ / "server-game", dir_ / "server-runtime");
  server.add_account("alice", "secret1");
  const fs::path helper_env = dir_ / "dbus-launch.env";
  test::write_file(dir_ / "bin/dbus-launch", "#!/bin/sh\nenv > '" + helper_env.string() +
                                                 ".part' && mv '" + helper_env.string() +
                                                 ".part' '" + helper_env.string() + "'\nexit 1\n");
  fs::permissions(dir_ / "bin/dbus-launch", fs::perms::owner_all);
  fs::create_directories(dir_ / "run");
  test::Environment env = launcher_environment(server.url());
  env.erase("DBUS_SESSION_BUS_ADDRESS");
  env["XDG_RUNTIME_DIR"] = (dir_ / "run").string();  // no "bus" socket in it
  env["PATH"] = (dir_ / "bin").string() + ":" + env["PATH"];
  env["EMBERFALLOW_TEST_LOGIN"] = "alice:secret1";
  ASSERT_NO_FATAL_FAILURE(start(env));
  ASSERT_EQ(launcher_->wait_for_exit(DEADLINE), 0) << stderr_text();

  ASSERT_TRUE(fs::exists(helper_env)) << "the keyring's bus helper was never started";
  const std::string helper = test::read_file(helper_env);
  EXPECT_NE(helper.find("DISPLAY=" + display_.name()), std::string::npos) << helper;
  EXPECT_EQ(helper.find("EMBERFALLOW_TEST_LOGIN"), std::string::npos) << helper;
  EXPECT_EQ(helper.find("secret1"), std::string::npos) << helper;
}

// A download limit that is not a positive whole number of KiB per second changes
// nothing but one line on standard error; the install goes on at full speed.
TEST_F(LauncherWindowTest, BadDownloadLimitIsIgnoredWithOneLine) {
  test::FakeGameServer server(dir_ / "server-game", dir_ / "server-runtime");
  server.add_account("alice", "secret1");
  test::Environment env = launcher_environment(server.url());
  env["EMBERFALLOW_TEST_LOGIN"] = "alice:secret1";
  env["EMBERFALLOW_DOWNLOAD_LIMIT"] = "2 MB";
  ASSERT_NO_FATAL_FAILURE(start(env));
  ASSERT_EQ(launcher_->wait_for_exit(DEADLINE), 0) << stderr_text();
  const std::string line =
      "EMBERFALLOW_DOWNLOAD_LIMIT is ignored: it must be a positive whole number of KiB per "
      "second.\n";
  const std::string err = stderr_text();
  ASSERT_NE(err.find(line), std::string::npos) << err;
  EXPECT_EQ(err.find(line), err.rfind(line)) << err;
  EXPECT_EQ(test::read_file(dir_ / "data/Emberfallow/game/data/maps/town.bin"),
            std::string(200'000, 't'));
}

TEST_F(LauncherWindowTest, TypedAccountCreationMakesTheAccountAndStartsTheGame) {
  test::FakeGameServer server(dir_ / "server-game", dir_ / "server-runtime");
  seed_settings({{"username", "olduser"}, {"secret", ""}, {"remember", false}, {"language", "de"}});
  ASSERT_NO_FATAL_FAILURE(start(launcher_environment(server.url())));
  wait_until("online", [](const Screenshot& s) { return dot_is(s, palette::DOT_ONLINE); });
  display_.focus(window_);

  display_.click(window_, CREATE_TAB.x, CREATE_TAB.y);
  wait_until("create_mode", [](const Screenshot& s) {
    return border_is(s, CREATE_ROW_TOPS[3], FIELD_EDGE);  // the Repeat row exists
  });
  type_into(CREATE_ROW_TOPS[0], "newhero", "typed_username");
  type_into(CREATE_ROW_TOPS[1], "newhero@example.org", "typed_email");
  type_into(CREATE_ROW_TOPS[2], "dragon12", "typed_password");
  type_into(CREATE_ROW_TOPS[3], "dragon12", "typed_repeat");
  display_.click(window_, CREATE_BUTTON.x, CREATE_BUTTON.y);

  const auto status = launcher_->wait_for_exit(DEADLINE);
  ASSERT_EQ(status, 0) << stderr_text();
  EXPECT_TRUE(server.has_account("newhero"));
  EXPECT_NE(stderr_text().find("game wrapper started, pid "), std::string::npos);
  // The box stayed clear, so the next start opens empty in create mode.
  const auto saved = nlohmann::json::parse(test::read_file(settings_file()));
  EXPECT_EQ(saved["username"], "");
  EXPECT_EQ(saved["language"], "de");
}

TEST_F(LauncherWindowTest, OfflineServerDisablesTheFormButEnterStillTries) {
  const std::string down = "http://127.0.0.1:" + std::to_string(test::closed_loopback_port());
  seed_settings({{"username", "alice"}, {"secret", ""}, {"remember", true}, {"language", "en"}});
  ASSERT_NO_FATAL_FAILURE(start(launcher_environment(down)));
  Screenshot offline =
      wait_until("offline", [](const Screenshot& s) { return dot_is(s, palette::DOT_OFFLINE); });
  // The button is drawn inactive: grey-green instead of green.
  EXPECT_TRUE(
      test::near(offline.at(SIGN_IN_BUTTON_BAND.x, SIGN_IN_BUTTON_BAND.y), Rgba{70, 82, 66}, 16))
      << "button band";
  display_.focus(window_);

  // Neither the disabled tab nor the inactive button react. The focus click that
  // follows each one proves the window has processed it.
  display_.click(window_, CREATE_TAB.x, CREATE_TAB.y);
  display_.click(window_, SIGN_IN_BUTTON_BAND.x + 120, SIGN_IN_BUTTON_BAND.y);
  focus_field(SIGN_IN_PASSWORD_TOP, "offline_after_clicks");
  Screenshot after = shot("offline_after_clicks");
  EXPECT_FALSE(border_is(after, CREATE_ROW_TOPS[3], FIELD_EDGE)) << "create mode opened";
  EXPECT_FALSE(red_sentence_at(after, 502)) << "the button started something";

  // Enter in the Password field does not ask the server state; the worker finds no
  // server and says so in red under the button.
  display_.type("secret1");
  display_.key("Return");
  wait_until("cannot_reach", [](const Screenshot& s) { return red_sentence_at(s, 502); });
  EXPECT_TRUE(launcher_->running());
}

TEST_F(LauncherWindowTest, FooterAndButtonFollowTheServerState) {
  // A status answer held back until the test lets it go shows the connecting state.
  test::LoopbackServer server;
  AnswerGate let_go;  // after the server: opened before the server waits for its handlers
  server.http().Get("/api/status",
                    [released = let_go.opened()](const httplib::Request&, httplib::Response& res) {
                      released.wait();
                      res.set_content(R"({"registration_open": true})", "application/json");
                    });
  server.start();

  ASSERT_NO_FATAL_FAILURE(start(launcher_environment(server.url())));
  Screenshot checking =
      wait_until("checking", [](const Screenshot& s) { return dot_is(s, palette::DOT_CHECKING); });
  EXPECT_TRUE(test::near(checking.at(SIGN_IN_BUTTON_BAND.x, CREATE_BUTTON.y), Rgba{70, 82, 66}, 16))
      << "the button waits for the server";

  let_go();
  Screenshot online =
      wait_until("online", [](const Screenshot& s) { return dot_is(s, palette::DOT_ONLINE); });
  // Fresh settings open in create mode; the button's band is bright green now.
  EXPECT_TRUE(test::near(online.at(SIGN_IN_BUTTON_BAND.x, CREATE_BUTTON.y), Rgba{20, 215, 20}, 24))
      << "the button is clickable";
  // The logo: the flame's bright core in the emblem, and gold letters in the name.
  const Rgba flame = online.at(500, 100);
  EXPECT_GT(flame.r, 200);
  EXPECT_GT(flame.g, 150);
  EXPECT_GT(online.count_near(260, 190, 740, 240, Rgba{226, 184, 104}, 60), 200);
  EXPECT_TRUE(border_is(online, CREATE_ROW_TOPS[0], FIELD_EDGE));
}

TEST_F(LauncherWindowTest, BusyViewWhileSigningInThenTheFormWithTheServersSentence) {
  // A sign-in answer held back until the test lets it go keeps the window busy.
  test::LoopbackServer server;
  AnswerGate let_go;  // after the server: opened before the server waits for its handlers
  server.http().Get("/api/status", [](const httplib::Request&, httplib::Response& res) {
    res.set_content(R"({"registration_open": true})", "application/json");
  });
  server.http().Post(
      "/api/login", [released = let_go.opened()](const httplib::Request&, httplib::Response& res) {
        released.wait();
        res.status = 401;
        res.set_content(R"({"error": "Wrong user name or password."})", "application/json");
      });
  server.start();

  test::Environment env = launcher_environment(server.url());
  env["EMBERFALLOW_TEST_LOGIN"] = "alice:wrong-password";
  ASSERT_NO_FATAL_FAILURE(start(env));
  // The bar's fill, the white "Signing in..." under it, and no form: the logo has
  // moved down over where the Username field was.
  Screenshot busy = wait_until("busy_signing_in", [](const Screenshot& s) {
    return s.count_near(300, 392, 700, 396, Rgba{20, 220, 20}, 60) > 1000 &&
           s.count_near(440, 432, 560, 448, Rgba{235, 235, 235}, 30) > 20;
  });
  EXPECT_FALSE(border_is(busy, 296, FIELD_EDGE)) << "the form is still shown";
  EXPECT_FALSE(red_sentence_at(busy, 502));

  let_go();
  Screenshot failed =
      wait_until("sign_in_refused", [](const Screenshot& s) { return red_sentence_at(s, 502); });
  EXPECT_TRUE(border_is(failed, 296, FIELD_EDGE)) << "the form is back";
  EXPECT_TRUE(launcher_->running());
}

TEST(LauncherWithoutDisplay, ReportsTheErrorAndExitsWithOne) {
  test::TempDir dir;
  test::LoggedProcess launcher({EMBERFALLOW_LAUNCHER_PROGRAM},
                               {{"PATH", "/usr/bin:/bin"},
                                {"HOME", (dir / "home").string()},
                                {"EMBERFALLOW_SERVER_URL", "http://127.0.0.1:9"}},
                               dir / "out", dir / "err");
  EXPECT_EQ(launcher.wait_for_exit(DEADLINE), 1);
  const std::string err = test::read_file(dir / "err");
  EXPECT_TRUE(std::regex_search(err, std::regex("(^|\n)Error: .+\n"))) << err;
}

}  // namespace
}  // namespace ember
