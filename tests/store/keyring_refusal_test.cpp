// A Secret Service that is there but turns every request down with an error. CTest runs
// these tests inside a private bus session (dbus-run-session, label "keyring"); the test
// itself owns org.freedesktop.secrets on it, so no real keyring takes part.

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <string>

#include "launcher_json.h"
#include "save_through_saver.h"
#include "store/keyring.h"
#include "store/keyring_errors.h"
#include "store/settings.h"
#include "temp_dir.h"
#include "test_secret_service.h"

namespace ember {
namespace {

using test::read_file;
using test::save_through_saver;
using test::TempDir;

// Error names a service that owns its name may answer with: busy, slow or of its own.
// None of them means that no keyring is there.
class RefusingSecretService : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override { service_.refuse_everything(true, GetParam()); }
  test::TestSecretService service_;
};

TEST_P(RefusingSecretService, ItsErrorsAreARefusalNotAMissingService) {
  SecretServiceKeyring keyring;
  EXPECT_EQ(keyring.store("bob", "hunter2"), KeyringOutcome::Refused);
  EXPECT_EQ(keyring.lookup("bob"), std::nullopt);

  // The service answered, so the password must not fall back into the file as hex.
  TempDir dir;
  save_through_saver(dir.path(), "bob", "hunter2", true, "de", keyring);
  EXPECT_EQ(read_file(dir / "launcher.json"), test::launcher_json("bob", "", true, "de"));
}

INSTANTIATE_TEST_SUITE_P(ErrorNames, RefusingSecretService,
                         ::testing::Values("org.example.Keyring.Error.Busy",
                                           "org.freedesktop.DBus.Error.NoReply",
                                           "org.freedesktop.DBus.Error.Timeout",
                                           "org.freedesktop.DBus.Error.TimedOut",
                                           "org.freedesktop.DBus.Error.LimitsExceeded",
                                           "org.freedesktop.Secret.Error.IsLocked"));

// The classification itself, for the errors GLib makes locally and no service can send:
// above all GDBus's own timeout when a service owns its name but never replies.
struct ErrorCase {
  const char* what;
  GQuark domain;
  int code;
  bool no_keyring;
};

TEST(KeyringErrorClassification, OnlyAMissingBusOrServiceMeansNoKeyring) {
  const ErrorCase cases[] = {
      {"reply timed out locally", G_IO_ERROR, G_IO_ERROR_TIMED_OUT, false},
      {"busy", G_IO_ERROR, G_IO_ERROR_BUSY, false},
      {"would block", G_IO_ERROR, G_IO_ERROR_WOULD_BLOCK, false},
      {"cancelled", G_IO_ERROR, G_IO_ERROR_CANCELLED, false},
      {"unknown error name from the service", G_IO_ERROR, G_IO_ERROR_DBUS_ERROR, false},
      {"no reply", G_DBUS_ERROR, G_DBUS_ERROR_NO_REPLY, false},
      {"timeout", G_DBUS_ERROR, G_DBUS_ERROR_TIMEOUT, false},
      {"timed out", G_DBUS_ERROR, G_DBUS_ERROR_TIMED_OUT, false},
      {"limits exceeded", G_DBUS_ERROR, G_DBUS_ERROR_LIMITS_EXCEEDED, false},
      {"access denied by the service", G_DBUS_ERROR, G_DBUS_ERROR_ACCESS_DENIED, false},
      {"an error of another library", G_FILE_ERROR, G_FILE_ERROR_NOENT, false},
      {"bus socket missing", G_IO_ERROR, G_IO_ERROR_NOT_FOUND, true},
      {"bus refuses connections", G_IO_ERROR, G_IO_ERROR_CONNECTION_REFUSED, true},
      {"no display to autolaunch a bus", G_IO_ERROR, G_IO_ERROR_FAILED, true},
      {"bus went away", G_IO_ERROR, G_IO_ERROR_CLOSED, true},
      {"nobody owns the name", G_DBUS_ERROR, G_DBUS_ERROR_SERVICE_UNKNOWN, true},
      {"name has no owner", G_DBUS_ERROR, G_DBUS_ERROR_NAME_HAS_NO_OWNER, true},
      {"service cannot be started", G_DBUS_ERROR, G_DBUS_ERROR_SPAWN_EXEC_FAILED, true},
      {"service not found", G_DBUS_ERROR, G_DBUS_ERROR_SPAWN_SERVICE_NOT_FOUND, true},
      {"service exited", G_DBUS_ERROR, G_DBUS_ERROR_SPAWN_CHILD_EXITED, true},
      {"bus disconnected", G_DBUS_ERROR, G_DBUS_ERROR_DISCONNECTED, true},
      {"no bus server", G_DBUS_ERROR, G_DBUS_ERROR_NO_SERVER, true},
      {"autolaunch helper missing", G_SPAWN_ERROR, G_SPAWN_ERROR_NOENT, true},
      {"autolaunch helper failed", G_SPAWN_EXIT_ERROR, 1, true},
  };
  EXPECT_FALSE(error_means_no_keyring(nullptr));
  for (const auto& c : cases) {
    GError* error = g_error_new_literal(c.domain, c.code, c.what);
    EXPECT_EQ(error_means_no_keyring(error), c.no_keyring) << c.what;
    g_error_free(error);
  }
}

}  // namespace
}  // namespace ember
