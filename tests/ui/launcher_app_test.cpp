#include <gtest/gtest.h>

#include "ui/launcher_app.h"
#include "ui/languages.h"

namespace ember {
namespace {

LauncherApp make(const Settings& settings, std::string remembered = {}) {
  return make_launcher_app(settings, std::move(remembered), {"https://a.example"},
                           "/data/game", nullptr);
}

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

TEST(LauncherAppCreation, ARememberedUserOpensSignInWithThePassword) {
  const LauncherApp app = make(Settings{" alice", "", true, "pl"}, "secret1");
  EXPECT_EQ(app.username, " alice");  // kept as saved
  EXPECT_EQ(app.password, "secret1");
  EXPECT_FALSE(app.create_mode);
  EXPECT_EQ(LANGUAGES[app.language].code, "pl");
}

TEST(LauncherAppCreation, PasswordOnlyForRememberedUsersAndOnlyAsText) {
  EXPECT_TRUE(make(Settings{"alice", "", false, ""}, "secret1").password.empty());
  EXPECT_TRUE(make(Settings{"alice", "", true, ""}, "bad\xff").password.empty());
}

TEST(LauncherAppCreation, UnknownOrCapitalisedLanguageFallsBackToEnglish) {
  EXPECT_EQ(make(Settings{"a", "", true, "DE"}).language, 0u);
  EXPECT_EQ(make(Settings{"a", "", true, "xx"}).language, 0u);
}

}  // namespace
}  // namespace ember
