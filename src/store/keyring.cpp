#include "store/keyring.h"

#include <libsecret/secret.h>

#include "base/text.h"
#include "store/keyring_errors.h"

namespace ember {
namespace {

const SecretSchema& launcher_schema() {
  // Filled field by field: the struct has reserved members that brace lists would
  // have to spell out.
  static const SecretSchema schema = [] {
    SecretSchema s{};
    s.name = "net.emberfallow.Launcher";
    s.flags = SECRET_SCHEMA_NONE;
    s.attributes[0].name = "user";
    s.attributes[0].type = SECRET_SCHEMA_ATTRIBUTE_STRING;
    return s;
  }();
  return schema;
}

class Error {
 public:
  Error() = default;
  ~Error() {
    if (error_) g_error_free(error_);
  }
  Error(const Error&) = delete;
  Error& operator=(const Error&) = delete;
  GError** out() { return &error_; }
  const GError* get() const { return error_; }

 private:
  GError* error_ = nullptr;
};

}  // namespace

bool error_means_no_keyring(const GError* error) {
  if (!error) return false;
  // The bus could not be found or started: autolaunch's helper missing or failing.
  if (error->domain == G_SPAWN_ERROR || error->domain == G_SPAWN_EXIT_ERROR) return true;
  if (error->domain == G_IO_ERROR) {
    // Failures to reach the bus at all. A timeout (GDBus's own 25 s wait for a reply),
    // "busy", a cancellation or a reply with an error name GLib does not know
    // (G_IO_ERROR_DBUS_ERROR) mean a service that is there.
    switch (error->code) {
      case G_IO_ERROR_FAILED:  // e.g. "cannot autolaunch D-Bus without X11 $DISPLAY"
      case G_IO_ERROR_NOT_FOUND:
      case G_IO_ERROR_PERMISSION_DENIED:
      case G_IO_ERROR_INVALID_ARGUMENT:  // an address of an unknown transport
      case G_IO_ERROR_NOT_SUPPORTED:
      case G_IO_ERROR_CLOSED:
      case G_IO_ERROR_CONNECTION_REFUSED:
      case G_IO_ERROR_CONNECTION_CLOSED:
      case G_IO_ERROR_NOT_CONNECTED:
      case G_IO_ERROR_HOST_NOT_FOUND:
      case G_IO_ERROR_HOST_UNREACHABLE:
      case G_IO_ERROR_NETWORK_UNREACHABLE: return true;
      default: return false;
    }
  }
  if (error->domain != G_DBUS_ERROR) return false;
  switch (error->code) {
    // Nobody owns the name, and the bus cannot start anyone for it.
    case G_DBUS_ERROR_SERVICE_UNKNOWN:
    case G_DBUS_ERROR_NAME_HAS_NO_OWNER:
    case G_DBUS_ERROR_SPAWN_EXEC_FAILED:
    case G_DBUS_ERROR_SPAWN_FORK_FAILED:
    case G_DBUS_ERROR_SPAWN_CHILD_EXITED:
    case G_DBUS_ERROR_SPAWN_CHILD_SIGNALED:
    case G_DBUS_ERROR_SPAWN_FAILED:
    case G_DBUS_ERROR_SPAWN_SETUP_FAILED:
    case G_DBUS_ERROR_SPAWN_CONFIG_INVALID:
    case G_DBUS_ERROR_SPAWN_SERVICE_INVALID:
    case G_DBUS_ERROR_SPAWN_SERVICE_NOT_FOUND:
    case G_DBUS_ERROR_SPAWN_PERMISSIONS_INVALID:
    case G_DBUS_ERROR_SPAWN_FILE_INVALID:
    case G_DBUS_ERROR_SPAWN_NO_MEMORY:
    // No bus to ask.
    case G_DBUS_ERROR_IO_ERROR:
    case G_DBUS_ERROR_BAD_ADDRESS:
    case G_DBUS_ERROR_AUTH_FAILED:
    case G_DBUS_ERROR_NO_SERVER:
    case G_DBUS_ERROR_NO_NETWORK:
    case G_DBUS_ERROR_DISCONNECTED:
    case G_DBUS_ERROR_FILE_NOT_FOUND: return true;
    // NO_REPLY, TIMEOUT, TIMED_OUT, LIMITS_EXCEEDED and the rest: a service is there.
    default: return false;
  }
}

KeyringOutcome SecretServiceKeyring::store(std::string_view username, std::string_view password) {
  // D-Bus strings must be UTF-8; GLib would only complain on stderr and pass NULL on.
  if (!text::is_valid_utf8(username)) return KeyringOutcome::Refused;
  const std::string user(username);
  const std::string label = "Emberfallow Launcher (" + user + ")";

  // One remembered user at a time. A failure here shows up again in the store below.
  {
    Error error;
    secret_password_clear_sync(&launcher_schema(), nullptr, error.out(), nullptr);
    if (error_means_no_keyring(error.get())) return KeyringOutcome::Unavailable;
  }

  // Kept as bytes with a length, so no character of the password can end it early.
  SecretValue* value =
      secret_value_new(password.data(), static_cast<gssize>(password.size()), "text/plain");
  Error error;
  const gboolean stored = secret_password_store_binary_sync(
      &launcher_schema(), SECRET_COLLECTION_DEFAULT, label.c_str(), value, nullptr, error.out(),
      "user", user.c_str(), nullptr);
  secret_value_unref(value);
  if (stored) return KeyringOutcome::Stored;
  return error_means_no_keyring(error.get()) ? KeyringOutcome::Unavailable
                                             : KeyringOutcome::Refused;
}

std::optional<std::string> SecretServiceKeyring::lookup(std::string_view username) {
  if (!text::is_valid_utf8(username)) return std::nullopt;
  const std::string user(username);
  Error error;
  SecretValue* value = secret_password_lookup_binary_sync(&launcher_schema(), nullptr, error.out(),
                                                          "user", user.c_str(), nullptr);
  if (!value) return std::nullopt;
  gsize length = 0;
  const gchar* data = secret_value_get(value, &length);
  std::string password(data ? data : "", data ? length : 0);
  secret_value_unref(value);
  return password;
}

void SecretServiceKeyring::forget() {
  Error error;
  secret_password_clear_sync(&launcher_schema(), nullptr, error.out(), nullptr);
}

Keyring& system_keyring() {
  static SecretServiceKeyring keyring;
  return keyring;
}

}  // namespace ember
