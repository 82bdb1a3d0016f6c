// A Secret Service that is there but turns every request down with an error of its own
// (one D-Bus has no name for). CTest runs these tests inside a private bus session
// (dbus-run-session, label "keyring"); the test itself owns org.freedesktop.secrets on
// it, so no real keyring takes part.

#include <gio/gio.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "launcher_json.h"
#include "store/keyring.h"
#include "store/settings.h"
#include "temp_dir.h"

namespace ember {
namespace {

using test::read_file;
using test::TempDir;

// Answers every method call addressed to it with a service-specific error.
GDBusMessage* refuse_every_call(GDBusConnection* connection, GDBusMessage* message,
                                gboolean incoming, gpointer) {
  if (!incoming || g_dbus_message_get_message_type(message) != G_DBUS_MESSAGE_TYPE_METHOD_CALL)
    return message;
  GDBusMessage* reply = g_dbus_message_new_method_error(
      message, "org.example.Keyring.Error.Busy", "%s", "the keyring is busy");
  g_dbus_connection_send_message(connection, reply, G_DBUS_SEND_MESSAGE_FLAGS_NONE, nullptr,
                                 nullptr);
  g_object_unref(reply);
  g_object_unref(message);
  return nullptr;
}

class RefusingSecretService : public ::testing::Test {
 protected:
  void SetUp() override {
    // Started by hand on the desktop's bus, this would take over the real keyring's name.
    const char* bus = std::getenv("EMBER_PRIVATE_BUS");
    if (!bus) GTEST_FAIL() << "run inside dbus-run-session with EMBER_PRIVATE_BUS=1 (ctest does)";

    GError* error = nullptr;
    gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    ASSERT_NE(address, nullptr) << error->message;
    // A connection of its own, apart from the one libsecret shares, so the refusals
    // really travel over the bus.
    connection_ = g_dbus_connection_new_for_address_sync(
        address,
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    g_free(address);
    ASSERT_NE(connection_, nullptr) << error->message;
    g_dbus_connection_add_filter(connection_, refuse_every_call, nullptr, nullptr);

    GVariant* owned = g_dbus_connection_call_sync(
        connection_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
        "RequestName", g_variant_new("(su)", "org.freedesktop.secrets", 4u /* do not queue */),
        G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &error);
    ASSERT_NE(owned, nullptr) << error->message;
    guint32 result = 0;
    g_variant_get(owned, "(u)", &result);
    g_variant_unref(owned);
    ASSERT_EQ(result, 1u) << "org.freedesktop.secrets already has an owner on this bus";
  }

  void TearDown() override {
    if (connection_) {
      g_dbus_connection_close_sync(connection_, nullptr, nullptr);
      g_object_unref(connection_);
    }
  }

  GDBusConnection* connection_ = nullptr;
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
