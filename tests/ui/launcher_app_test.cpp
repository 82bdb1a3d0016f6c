/*
 * Tests for building the LauncherApp from saved settings, and for looking up a remembered password
 * without blocking the caller. make_launcher_app sets the initial form fields and shared state.
 * PasswordLookup runs its query on a thread of the given ThreadOwner, or in place when no thread
 * can start, and then calls wake. take_remembered_password moves a finished answer into the
 * password field and drops the lookup.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <string>
#include <utility>

#include "ui/app/languages.h"
#include "ui/app/launcher_app.h"

namespace ember {
namespace {

// Builds an app with one candidate server, so only settings and services vary between tests.
LauncherApp make(const Settings& settings, Services services = {}) {
  return make_launcher_app(settings, {"https://a.example"}, "/data/game", nullptr,
                           std::move(services));
}

// Saved by a player who ticked "Remember me": the password is in the keyring.
Settings remembered(std::string username, std::string language) {
  return Settings{.username = std::move(username),
                  .secret = "",
                  .remember = true,
                  .language = std::move(language)};
}

// Empty settings open the create tab with remember ticked, English selected, no server URL, a
// Checking server and no phase.
TEST(LauncherAppCreation, DefaultsOpenTheCreateTab) {
  const LauncherApp app = make(Settings{});
  EXPECT_TRUE(app.username.empty());
  EXPECT_TRUE(app.password.empty());
  EXPECT_TRUE(app.create_mode);
  EXPECT_TRUE(app.remember);
  EXPECT_EQ(LANGUAGES[app.language].name, "English");
  EXPECT_FALSE(app.started_seen_at);
  const auto snapshot = app.shared->snapshot();
  EXPECT_FALSE(snapshot.server_url);
  EXPECT_TRUE(snapshot.server.is<ServerState::Checking>());
  EXPECT_FALSE(snapshot.phase);
}

// The saved username keeps its leading space, and the language comes from the saved code.
TEST(LauncherAppCreation, ARememberedUserOpensSignIn) {
  const LauncherApp app = make(remembered(" alice", "pl"));
  EXPECT_EQ(app.username, " alice");  // kept as saved
  EXPECT_TRUE(app.password.empty());  // until the keyring answers
  EXPECT_FALSE(app.create_mode);
  EXPECT_EQ(LANGUAGES[app.language].code, "pl");
}

// Before the release, the answer is empty and the lookup holds one thread. After the release, wake
// fires, the answer and user are readable, and the thread can be joined.
TEST(RememberedPasswordLookup, AnswersLaterWithoutHoldingUpTheCaller) {
  // A keyring waiting for its unlock prompt: the answer comes only when released.
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  // Owned by the wake call too, which may still be returning when the test goes on.
  auto woken = std::make_shared<std::promise<void>>();
  std::future<void> wake_seen = woken->get_future();
  ThreadOwner threads;
  PasswordLookup lookup(
      "alice",
      [released] {
        released.wait();
        return std::string("secret1");
      },
      [woken] { woken->set_value(); }, threads);
  EXPECT_FALSE(lookup.answer());
  EXPECT_EQ(threads.running(), 1u);

  release.set_value();
  ASSERT_EQ(wake_seen.wait_for(std::chrono::seconds(30)), std::future_status::ready);
  EXPECT_EQ(lookup.answer(), "secret1");
  EXPECT_EQ(lookup.user(), "alice");
  EXPECT_TRUE(threads.join_for(std::chrono::seconds(30)));
}

// A stop requested before the lookup is built makes the thread fail to start. The query then runs
// in the constructor, so the answer is ready at once and wake has run exactly once.
TEST(RememberedPasswordLookup, RunsInPlaceWhenNoThreadCanStart) {
  ThreadOwner threads;
  threads.request_stop();  // starts nothing from now on
  int wakes = 0;
  PasswordLookup lookup(
      "alice", [] { return std::string("secret1"); }, [&wakes] { ++wakes; }, threads);
  EXPECT_EQ(lookup.answer(), "secret1");
  EXPECT_EQ(wakes, 1);
}

// Only settings that remember a user ask the services' keyring, and the answer fills
// the field through the app's own thread.
TEST(RememberedPasswordLookup, AsksTheServicesOnlyForARememberedUser) {
  struct Case {
    const char* name;
    Settings settings;
    bool asked;
  };
  const Case cases[] = {
      {"remembered user", remembered("alice", "en"), true},
      {"remember cleared",
       Settings{.username = "alice", .secret = "", .remember = false, .language = "en"}, false},
      {"no user saved", remembered("", "en"), false},
  };
  // The promise records which username the services were asked about. When no lookup is expected,
  // none is stored and no thread was started.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto asked_for = std::make_shared<std::promise<std::string>>();
    std::future<std::string> asked = asked_for->get_future();
    Services services;
    services.remembered_password = [asked_for](const Settings& settings) {
      asked_for->set_value(settings.username);
      return std::string("secret1");
    };
    LauncherApp app = make(c.settings, std::move(services));
    start_password_lookup(app, c.settings);
    EXPECT_EQ(app.password_lookup.has_value(), c.asked);
    if (!c.asked) {
      EXPECT_EQ(app.threads.running(), 0u);
      continue;
    }
    ASSERT_EQ(asked.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    EXPECT_EQ(asked.get(), "alice");
    // The join comes before take_remembered_password, so the answer is in place when the field is
    // filled.
    ASSERT_TRUE(app.threads.join_for(std::chrono::seconds(30)));
    take_remembered_password(app);
    EXPECT_EQ(app.password, "secret1");
  }
}

TEST(RememberedPasswordLookup, FillsTheFieldOnlyWhenThePlayerHasNotMovedOn) {
  struct Case {
    const char* name;
    std::function<void(LauncherApp&)> meanwhile;
    std::string answer;
    std::string expected_password;
  };
  const Case cases[] = {
      {"untouched form", [](LauncherApp&) {}, "secret1", "secret1"},
      {"password typed", [](LauncherApp& app) { app.password = "typed"; }, "secret1", "typed"},
      {"other user", [](LauncherApp& app) { app.username = "bob"; }, "secret1", ""},
      {"remember cleared", [](LauncherApp& app) { app.remember = false; }, "secret1", ""},
      {"not text", [](LauncherApp&) {}, "bad\xff", ""},
      {"nothing kept", [](LauncherApp&) {}, "", ""},
  };
  // The case waits for wake, so the answer is ready, then applies the player's change before the
  // answer is taken. The field is filled only if the password is still empty, the username is
  // still alice, remember is still ticked and the answer is non-empty valid UTF-8. The lookup is
  // gone in every case.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LauncherApp app = make(remembered("alice", ""));
    auto woken = std::make_shared<std::promise<void>>();
    std::future<void> wake_seen = woken->get_future();
    app.password_lookup.emplace(
        "alice", [answer = c.answer] { return answer; }, [woken] { woken->set_value(); },
        app.threads);
    ASSERT_EQ(wake_seen.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    c.meanwhile(app);
    take_remembered_password(app);
    EXPECT_EQ(app.password, c.expected_password);
    EXPECT_FALSE(app.password_lookup);  // taken once, then gone
  }
}

// Language codes are matched exactly, so both an unknown code and a capitalised one fall back to
// index 0, which is English.
TEST(LauncherAppCreation, UnknownOrCapitalisedLanguageFallsBackToEnglish) {
  EXPECT_EQ(make(remembered("a", "DE")).language, 0u);
  EXPECT_EQ(make(remembered("a", "xx")).language, 0u);
}

}  // namespace
}  // namespace ember
