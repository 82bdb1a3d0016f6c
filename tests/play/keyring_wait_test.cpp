// A keyring that keeps a store waiting (its "Choose password for new keyring" or
// unlock dialog is open) must not hold Play. CTest runs these tests inside a private
// bus session (dbus-run-session, label "keyring") where the test's own Secret Service
// owns the name, so a store can be held and released at will.

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>

#include "eventually.h"
#include "play_fixture.h"
#include "store/keyring.h"
#include "store/settings.h"
#include "store/settings_saver.h"
#include "test_secret_service.h"

namespace ember {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

class KeyringWaitTest : public PlayFixture {
 protected:
  void SetUp() override {
    const char* bus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    const std::string private_bus = bus ? bus : "";
    PlayFixture::SetUp();
    // The fixture points the bus at nothing; these tests need the private one back.
    environment_.set("DBUS_SESSION_BUS_ADDRESS", private_bus);
    service_.hold_stores(true);
  }

  void TearDown() override {
    // A store still waiting is let go as a dismissed dialog, so no thread outlives
    // the test's folders.
    service_.release(/*dismiss=*/true);
    EXPECT_TRUE(saver_->wait_until_idle(10s));
    PlayFixture::TearDown();
  }

  fs::path config() const { return dir_ / "config" / "Emberfallow"; }

  // One Play through the test's saver, up to the started game, with the keyring's
  // dialog then open.
  void play_until_the_game_starts() {
    FakeGameServer server(game_source(), runtime_source());
    server.add_account("alice", "secret1");
    RecordingReporter recorder;
    PlayJob play = job({server.url()}, recorder);
    play.settings_saver = saver_;
    run(play);
    ASSERT_TRUE(last(recorder).is<Phase::Started>()) << failure(recorder);
    ASSERT_TRUE(prompt_opens());
  }

  // The dialog is open once the saver's thread has got that far.
  bool prompt_opens() {
    return test::eventually(10s, [&] { return service_.waiting_prompts() == 1; });
  }

  // No file under the test's folder holds the password, in clear or as hex.
  void expect_password_in_no_file(const std::string& password) {
    for (const auto& entry : fs::recursive_directory_iterator(dir_.path())) {
      if (!entry.is_regular_file()) continue;
      const std::string content = test::read_file(entry.path());
      EXPECT_EQ(content.find(password), std::string::npos) << entry.path();
      EXPECT_EQ(content.find(encode_secret(password)), std::string::npos) << entry.path();
    }
  }

  test::TestSecretService service_;
  std::shared_ptr<SecretServiceKeyring> keyring_ = std::make_shared<SecretServiceKeyring>();
  std::shared_ptr<SettingsSaver> saver_ = std::make_shared<SettingsSaver>(config(), keyring_);
};

TEST_F(KeyringWaitTest, PlayReachesTheGameWhileTheStoreWaitsAndTheAnswerIsKeptLater) {
  play_until_the_game_starts();
  // The file was written before the keyring answered, without the password.
  EXPECT_EQ(load_settings_from(config()), (Settings{"alice", "", true, "en"}));
  EXPECT_FALSE(saver_->wait_until_idle(0ms));

  service_.release();
  ASSERT_TRUE(saver_->wait_until_idle(10s));
  EXPECT_EQ(service_.secrets_by_user(), (std::map<std::string, std::string>{{"alice", "secret1"}}));
  // What the next start's window looks up to fill the Password field.
  EXPECT_EQ(remembered_password(load_settings_from(config()), *keyring_), "secret1");
}

TEST_F(KeyringWaitTest, AStoreThatNeverAnswersIsGivenUpAtTheBoundAndKeptNowhere) {
  play_until_the_game_starts();
  const auto asked = Clock::now();
  EXPECT_FALSE(saver_->wait_until_idle(300ms));
  EXPECT_LT(Clock::now() - asked, 5s);
  expect_password_in_no_file("secret1");
  EXPECT_TRUE(service_.secrets_by_user().empty());
}

TEST_F(KeyringWaitTest, TwoStoresNeverRunAtOnceAndTheLaterOneWins) {
  saver_->save("alice", "first-pass", true, "en");
  ASSERT_TRUE(prompt_opens());
  saver_->save("bob", "second-pass", true, "de");
  // Bob's file is written at once, but his store waits for Alice's to end.
  EXPECT_EQ(load_settings_from(config()).username, "bob");
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(service_.waiting_prompts(), 1u);

  service_.release();
  ASSERT_TRUE(prompt_opens());  // now Bob's
  service_.release();
  ASSERT_TRUE(saver_->wait_until_idle(10s));
  EXPECT_EQ(service_.secrets_by_user(),
            (std::map<std::string, std::string>{{"bob", "second-pass"}}));
  EXPECT_EQ(load_settings_from(config()), (Settings{"bob", "", true, "de"}));
}

}  // namespace
}  // namespace ember
