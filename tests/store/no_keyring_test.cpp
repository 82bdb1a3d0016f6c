// No Secret Service answers: CTest starts these tests with DBUS_SESSION_BUS_ADDRESS
// pointing at a socket that does not exist (label "keyring").

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "launcher_json.h"
#include "save_through_saver.h"
#include "store/keyring.h"
#include "store/settings.h"
#include "temp_dir.h"

namespace ember {
namespace {

using test::read_file;
using test::save_through_saver;
using test::TempDir;

class NoKeyringTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Run by hand with the desktop's bus, these tests would reach the real keyring.
    const char* bus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if (!bus || std::string(bus).find("no-such-bus") == std::string::npos)
      GTEST_FAIL() << "run with DBUS_SESSION_BUS_ADDRESS=unix:path=/no-such-bus (ctest does this)";
  }
};

TEST_F(NoKeyringTest, TheSecretServiceKeyringSaysUnavailable) {
  SecretServiceKeyring keyring;
  EXPECT_EQ(keyring.store("bob", "hunter2"), KeyringOutcome::Unavailable);
  EXPECT_EQ(keyring.lookup("bob"), std::nullopt);
  keyring.forget();  // quiet
}

TEST_F(NoKeyringTest, SaveFallsBackToTheHexSecretInTheOwnerOnlyFile) {
  TempDir dir;
  save_through_saver(dir.path(), "bob", "p\xC3\xA4ss", true, "de", system_keyring());
  EXPECT_EQ(read_file(dir / "launcher.json"), test::launcher_json("bob", "70c3a47373", true, "de"));
  EXPECT_EQ(test::permission_bits(dir / "launcher.json"), 0600u);
  EXPECT_EQ(remembered_password(load_settings_from(dir.path())), "p\xC3\xA4ss");
}

TEST_F(NoKeyringTest, RememberOffStillSavesWithoutAKeyring) {
  TempDir dir;
  save_through_saver(dir.path(), "bob", "hunter2", false, "en", system_keyring());
  Settings expected;
  expected.remember = false;
  expected.language = "en";
  EXPECT_EQ(load_settings_from(dir.path()), expected);
  EXPECT_EQ(remembered_password(load_settings_from(dir.path())), "");
}

TEST_F(NoKeyringTest, AnEmptySecretGivesAnEmptyPasswordField) {
  Settings settings;
  settings.username = "bob";
  settings.remember = true;
  EXPECT_EQ(remembered_password(settings), "");
}

}  // namespace
}  // namespace ember
