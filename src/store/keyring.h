#pragma once
// The remembered password's safe place: the desktop keyring, reached through the
// Secret Service (libsecret). The launcher keeps at most one entry, for the user who
// signed in last, under the schema "net.emberfallow.Launcher" with the user name as
// its attribute "user".
//
// Every call is synchronous and may wait for the desktop's unlock prompt for as long
// as the user takes: never call it while holding a lock.

#include <optional>
#include <string>
#include <string_view>

namespace ember {

enum class KeyringOutcome {
  Stored,       // the keyring holds the password now
  Unavailable,  // no Secret Service answered (no session bus, no service on it)
  Refused,      // a Secret Service answered but did not store it (locked, dismissed)
};

class Keyring {
 public:
  virtual ~Keyring() = default;

  // Replaces every earlier entry of the launcher by this one.
  virtual KeyringOutcome store(std::string_view username, std::string_view password) = 0;
  // The password kept for this user; nothing when there is none or no keyring answers.
  virtual std::optional<std::string> lookup(std::string_view username) = 0;
  // Removes every entry of the launcher; silent when there is none or no keyring.
  virtual void forget() = 0;
};

// The session's Secret Service. Holds no state of its own; libsecret keeps the
// connection.
class SecretServiceKeyring final : public Keyring {
 public:
  KeyringOutcome store(std::string_view username, std::string_view password) override;
  std::optional<std::string> lookup(std::string_view username) override;
  void forget() override;
};

// The keyring that production code uses (a SecretServiceKeyring).
Keyring& system_keyring();

}  // namespace ember
