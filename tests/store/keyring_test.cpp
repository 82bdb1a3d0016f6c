// Against a real Secret Service: gnome-keyring in a private D-Bus session, started and
// unlocked by tests/support/with_keyring.sh, which CTest puts in front of every test
// here (label "keyring").

#include "store/keyring.h"

#include <sys/wait.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "base/process.h"
#include "child_process.h"
#include "env_guard.h"
#include "launcher_json.h"
#include "save_through_saver.h"
#include "store/settings.h"
#include "temp_dir.h"

namespace ember {
namespace {

namespace fs = std::filesystem;
using test::read_file;
using test::save_through_saver;
using test::TempDir;
using test::write_file;

struct Run {
  int exit_code = -1;
  std::string out;
};

// Another Secret Service client (secret-tool), to see what the keyring really holds.
Run run(const std::vector<std::string>& args) {
  Command command = test::command_of(args, environment_of_this_process());
  command.out = Stdio::capture();
  const auto finished = run_to_end(command);
  Run result;
  if (!finished) return result;
  result.out = finished->out;
  if (WIFEXITED(finished->status.raw)) result.exit_code = WEXITSTATUS(finished->status.raw);
  return result;
}

class KeyringTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Run by hand outside the wrapper, these tests would write into the developer's
    // own keyring: refuse instead.
    if (!std::getenv("EMBER_PRIVATE_KEYRING"))
      GTEST_FAIL() << "run through tests/support/with_keyring.sh (ctest does this)";
    private_session_ = true;
    keyring.forget();
  }
  void TearDown() override {
    if (private_session_) keyring.forget();
  }

  SecretServiceKeyring keyring;

 private:
  bool private_session_ = false;
};

TEST_F(KeyringTest, StoresAndFindsThePasswordOfThatUser) {
  ASSERT_EQ(keyring.store("bob", "hunter2"), KeyringOutcome::Stored);
  EXPECT_EQ(keyring.lookup("bob"), std::optional<std::string>("hunter2"));
  EXPECT_EQ(keyring.lookup("alice"), std::nullopt);
}

TEST_F(KeyringTest, KeepsEveryByteOfTheUserNameAndPassword) {
  const std::string user = "j\xC3\xBCrgen \xF0\x9F\x94\x91";
  const std::string password = "p\xC3\xA4ss w\xE2\x82\xAC rd\t";
  ASSERT_EQ(keyring.store(user, password), KeyringOutcome::Stored);
  EXPECT_EQ(keyring.lookup(user), std::optional<std::string>(password));
}

TEST_F(KeyringTest, OneRememberedUserAtATime) {
  ASSERT_EQ(keyring.store("alice", "one"), KeyringOutcome::Stored);
  ASSERT_EQ(keyring.store("bob", "two"), KeyringOutcome::Stored);
  EXPECT_EQ(keyring.lookup("alice"), std::nullopt);
  EXPECT_EQ(keyring.lookup("bob"), std::optional<std::string>("two"));
  ASSERT_EQ(keyring.store("bob", "three"), KeyringOutcome::Stored);
  EXPECT_EQ(keyring.lookup("bob"), std::optional<std::string>("three"));
  // Exactly one item of the schema is left (secret-tool prints "[/path]" per item).
  const auto found =
      run({"secret-tool", "search", "--all", "xdg:schema", "net.emberfallow.Launcher"});
  EXPECT_EQ(found.exit_code, 0);
  std::size_t items = 0;
  for (std::size_t at = 0; (at = found.out.find("[/", at)) != std::string::npos; ++at) ++items;
  EXPECT_EQ(items, 1u) << found.out;
}

TEST_F(KeyringTest, ForgetRemovesTheEntry) {
  ASSERT_EQ(keyring.store("bob", "hunter2"), KeyringOutcome::Stored);
  keyring.forget();
  EXPECT_EQ(keyring.lookup("bob"), std::nullopt);
  keyring.forget();  // nothing left: still quiet
}

TEST_F(KeyringTest, TheEntryIsInTheSecretServiceUnderTheLaunchersSchema) {
  ASSERT_EQ(keyring.store("bob", "hunter2"), KeyringOutcome::Stored);
  const auto found =
      run({"secret-tool", "lookup", "xdg:schema", "net.emberfallow.Launcher", "user", "bob"});
  EXPECT_EQ(found.exit_code, 0);
  EXPECT_EQ(found.out, "hunter2");
}

TEST_F(KeyringTest, AUserNameThatIsNotUtf8IsRefusedWithoutAsking) {
  EXPECT_EQ(keyring.store("bad\xFF", "x"), KeyringOutcome::Refused);
  EXPECT_EQ(keyring.lookup("bad\xFF"), std::nullopt);
}

// ---- the settings with the keyring ----------------------------------------------------

TEST_F(KeyringTest, SaveKeepsThePasswordInTheKeyringAndAnEmptySecretInTheFile) {
  TempDir dir;
  save_through_saver(dir.path(), "bob", "hunter2", true, "de", keyring);
  EXPECT_EQ(read_file(dir / "launcher.json"), test::launcher_json("bob", "", true, "de"));
  EXPECT_EQ(read_file(dir / "launcher.json").find("hunter2"), std::string::npos);
  EXPECT_EQ(read_file(dir / "launcher.json").find(encode_secret("hunter2")), std::string::npos);
  EXPECT_EQ(remembered_password(load_settings_from(dir.path()), keyring), "hunter2");
}

TEST_F(KeyringTest, AHexSecretFromAnOlderSaveMovesIntoTheKeyring) {
  TempDir dir;
  write_file(dir / "launcher.json",
             R"({"username": "bob", "secret": "68756e74657232", "remember": true,)"
             R"( "language": "de"})");
  const auto loaded = load_settings_from(dir.path());
  const auto password = remembered_password(loaded, keyring);
  ASSERT_EQ(password, "hunter2");
  save_through_saver(dir.path(), loaded.username, password, loaded.remember, loaded.language,
                     keyring);
  EXPECT_EQ(load_settings_from(dir.path()).secret, "");
  EXPECT_EQ(keyring.lookup("bob"), std::optional<std::string>("hunter2"));
  EXPECT_EQ(remembered_password(load_settings_from(dir.path()), keyring), "hunter2");
}

TEST_F(KeyringTest, ClearingRememberRemovesTheKeyringEntry) {
  TempDir dir;
  save_through_saver(dir.path(), "bob", "hunter2", true, "de", keyring);
  ASSERT_TRUE(keyring.lookup("bob"));
  save_through_saver(dir.path(), "bob", "hunter2", false, "de", keyring);
  EXPECT_EQ(keyring.lookup("bob"), std::nullopt);
  Settings expected;
  expected.remember = false;
  expected.language = "de";
  EXPECT_EQ(load_settings_from(dir.path()), expected);
}

TEST_F(KeyringTest, TheProductionEntryPointsUseTheSystemKeyringAndConfigDir) {
  TempDir dir;
  test::EnvGuard env;
  env.set("XDG_CONFIG_HOME", dir.path().string());
  // The saver takes the config folder at its first use, which is this one.
  SettingsSaver& saver = system_settings_saver();
  saver.save("bob", "hunter2", true, "fr");
  ASSERT_TRUE(saver.wait_until_idle(std::chrono::minutes(2))) << "the keyring never answered";
  const auto file = dir / "Emberfallow" / "launcher.json";
  ASSERT_TRUE(fs::exists(file));
  EXPECT_EQ(test::permission_bits(file), 0600u);
  const auto loaded = load_settings();
  EXPECT_EQ(loaded.secret, "");
  EXPECT_EQ(remembered_password(loaded), "hunter2");
  EXPECT_EQ(system_keyring().lookup("bob"), std::optional<std::string>("hunter2"));
}

}  // namespace
}  // namespace ember
