#pragma once
// The server's accounts: user name, e-mail address and a scrypt password record,
// kept in one JSON file that is rewritten whole (side file, then rename) after
// every registration, so accounts survive restarts and crashes.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/result.h"
#include "password_hash.h"

namespace ember::devserver {

// A request the store turned down: the HTTP status and the sentence for the player.
// More than a Failure: the status tells a bad form from a taken name and a full disk.
struct Refusal {
  int status;
  std::string error;
};

// The new account's id, or the refusal.
using Registration = ValueOr<std::int64_t, Refusal>;

class AccountStore {
 public:
  // A missing file is an empty store; a damaged one is an error, so the server
  // never starts over an accounts file it would then overwrite.
  static Result<std::unique_ptr<AccountStore>> open(std::filesystem::path file,
                                                    ScryptCost cost = {});

  // The new account's id, or why it was refused (400 for a bad form, 409 for a
  // taken user name, 500 when the file cannot be written).
  Registration register_account(std::string_view username, std::string_view email,
                                std::string_view password);

  // The same without the form's rules, for accounts set up by other means than the
  // form (a test's fixture): refused only for a taken user name or an unwritable file.
  Registration add_account(std::string_view username, std::string_view email,
                           std::string_view password);

  // Whether an account has this user name (letter case ignored).
  bool has_account(std::string_view username);

  // The account id when the user name (letter case ignored) and password match.
  std::optional<std::int64_t> sign_in(std::string_view username, std::string_view password);

 private:
  struct Account {
    std::int64_t id;
    std::string username;
    std::string email;
    nlohmann::json password;
  };

  AccountStore(std::filesystem::path file, ScryptCost cost);
  Outcome save_locked() const;
  const Account* find_locked(std::string_view username) const;

  std::filesystem::path file_;
  ScryptCost cost_;
  nlohmann::json dummy_record_;  // hashed against when the user name is unknown
  std::mutex mutex_;
  std::vector<Account> accounts_;
  std::int64_t next_id_ = 1;
};

// The form rules: success when the form is acceptable, else the sentence of the first
// problem.
Outcome check_registration(std::string_view username, std::string_view email,
                           std::string_view password);

}  // namespace ember::devserver
