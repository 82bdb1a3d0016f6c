// A Secret Service that is there but turns every request down with an error of its own
// (one D-Bus has no name for). CTest runs these tests inside a private bus session
// (dbus-run-session, label "keyring"); the test itself owns org.freedesktop.secrets on
// it, so no real keyring takes part.

#include <gtest/gtest.h>

#include <string>

#include "launcher_json.h"
#include "store/keyring.h"
#include "store/settings.h"
#include "temp_dir.h"
#include "test_secret_service.h"

namespace ember {
namespace {

using test::read_file;
using test::TempDir;

class RefusingSecretService : public ::testing::Test {
 protected:
  void SetUp() override { service_.refuse_everything(true); }
  test::TestSecretService service_;
};

TEST_F(RefusingSecretService, ItsErrorsAreARefusalNotAMissingService) {
  SecretServiceKeyring keyring;
  EXPECT_EQ(keyring.store("bob", "hunter2"), KeyringOutcome::Refused);
  EXPECT_EQ(keyring.lookup("bob"), std::nullopt);

  // The service answered, so the password must not fall back into the file as hex.
  TempDir dir;
  save_settings_to(dir.path(), "bob", "hunter2", true, "de", keyring);
  EXPECT_EQ(read_file(dir / "launcher.json"), test::launcher_json("bob", "", true, "de"));
}

}  // namespace
}  // namespace ember
