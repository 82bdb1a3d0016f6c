#include "store/keyring.h"

#include <libsecret/secret.h>

#include "store/text.h"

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

// "No Secret Service answers": the bus cannot be reached, or nobody owns (or can be
// started for) org.freedesktop.secrets, or it never replied. Anything else came from
// a service that is there and said no, e.g. a locked collection or a dismissed prompt.
bool means_no_service(const GError* error) {
  if (!error) return false;
  // G_IO_ERROR_DBUS_ERROR is a reply from the service with an error name GLib does not
  // know: the service is there and said no, so the password must not go to the file.
  if (error->domain == G_IO_ERROR)
    return error->code != G_IO_ERROR_CANCELLED && error->code != G_IO_ERROR_DBUS_ERROR;
  if (error->domain != G_DBUS_ERROR) return false;
  switch (error->code) {
    case G_DBUS_ERROR_SERVICE_UNKNOWN:
    case G_DBUS_ERROR_NAME_HAS_NO_OWNER:
    case G_DBUS_ERROR_NO_REPLY:
    case G_DBUS_ERROR_IO_ERROR:
    case G_DBUS_ERROR_BAD_ADDRESS:
    case G_DBUS_ERROR_AUTH_FAILED:
    case G_DBUS_ERROR_NO_SERVER:
    case G_DBUS_ERROR_TIMEOUT:
    case G_DBUS_ERROR_NO_NETWORK:
    case G_DBUS_ERROR_DISCONNECTED:
    case G_DBUS_ERROR_FILE_NOT_FOUND:
    case G_DBUS_ERROR_TIMED_OUT:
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
    case G_DBUS_ERROR_SPAWN_NO_MEMORY: return true;
    default: return false;
  }
}

}  // namespace

KeyringOutcome SecretServiceKeyring::store(std::string_view username, std::string_view password) {
  // D-Bus strings must be UTF-8; GLib would only complain on stderr and pass NULL on.
  if (!text::is_valid_utf8(username)) return KeyringOutcome::Refused;
  const std::string user(username);
  const std::string label = "Emberfallow Launcher (" + user + ")";

  // One remembered user at a time. A failure here shows up again in the store below.
  {
    Error error;
    secret_password_clear_sync(&launcher_schema(), nullptr, error.out(), nullptr);
    if (means_no_service(error.get())) return KeyringOutcome::Unavailable;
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
  return means_no_service(error.get()) ? KeyringOutcome::Unavailable : KeyringOutcome::Refused;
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
