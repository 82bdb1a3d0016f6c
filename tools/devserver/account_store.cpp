#include "account_store.h"

#include <algorithm>

#include "atomic_file.h"
#include "base/ascii_case.h"

namespace ember::devserver {
namespace {

constexpr std::size_t MIN_NAME = 3;
constexpr std::size_t MAX_NAME = 24;
constexpr std::size_t MIN_PASSWORD = 8;
constexpr std::size_t MAX_PASSWORD = 256;
constexpr std::size_t MAX_EMAIL = 254;

bool name_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
         c == '-' || c == '.';
}

bool plausible_email(std::string_view email) {
  if (email.size() > MAX_EMAIL) return false;
  auto at = email.find('@');
  if (at == std::string_view::npos || at == 0 ||
      email.find('@', at + 1) != std::string_view::npos) {
    return false;
  }
  std::string_view domain = email.substr(at + 1);
  auto dot = domain.find('.');
  if (dot == std::string_view::npos || dot == 0 || dot + 1 == domain.size()) return false;
  return std::none_of(email.begin(), email.end(),
                      [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; });
}

}  // namespace

Outcome check_registration(std::string_view username, std::string_view email,
                           std::string_view password) {
  if (username.size() < MIN_NAME || username.size() > MAX_NAME) {
    return Failure{ErrorCode::InvalidInput, "The user name must be 3 to 24 characters long."};
  }
  if (!std::all_of(username.begin(), username.end(), name_char)) {
    return Failure{ErrorCode::InvalidInput,
                   "The user name may only use letters, digits, '.', '-' and '_'."};
  }
  if (!plausible_email(email))
    return Failure{ErrorCode::InvalidInput, "The e-mail address is not valid."};
  if (password.size() < MIN_PASSWORD) {
    return Failure{ErrorCode::InvalidInput, "The password must be at least 8 characters long."};
  }
  if (password.size() > MAX_PASSWORD) {
    return Failure{ErrorCode::InvalidInput, "The password must be at most 256 characters long."};
  }
  return {};
}

AccountStore::AccountStore(std::filesystem::path file, ScryptCost cost)
    : file_(std::move(file)), cost_(cost) {}

Result<std::unique_ptr<AccountStore>> AccountStore::open(std::filesystem::path file,
                                                         ScryptCost cost) {
  std::unique_ptr<AccountStore> store(new AccountStore(file, cost));
  auto dummy = hash_password("not a password of anyone", cost);
  if (!dummy) return dummy.failure();
  store->dummy_record_ = std::move(*dummy);

  std::error_code ec;
  if (!std::filesystem::exists(file, ec)) return store;
  auto text = read_whole_file(file);
  if (!text) return text.failure();
  auto damaged = [&](std::string_view why) {
    return Failure{ErrorCode::Damaged, "the accounts file " + file.string() + " is damaged (" +
                                           std::string(why) +
                                           "); fix or move it before starting the server"};
  };
  auto doc = nlohmann::json::parse(*text, nullptr, false);
  if (doc.is_discarded() || !doc.is_object()) return damaged("not a JSON object");
  if (!doc.contains("next_id") || !doc["next_id"].is_number_integer()) return damaged("next_id");
  if (!doc.contains("accounts") || !doc["accounts"].is_array()) return damaged("accounts");
  store->next_id_ = doc["next_id"].get<std::int64_t>();
  for (const auto& item : doc["accounts"]) {
    if (!item.is_object() || !item.contains("id") || !item["id"].is_number_integer() ||
        !item.contains("username") || !item["username"].is_string() || !item.contains("email") ||
        !item["email"].is_string() || !item.contains("password") || !item["password"].is_object()) {
      return damaged("an account record");
    }
    Account account{item["id"].get<std::int64_t>(), item["username"].get<std::string>(),
                    item["email"].get<std::string>(), item["password"]};
    store->next_id_ = std::max(store->next_id_, account.id + 1);
    store->accounts_.push_back(std::move(account));
  }
  return store;
}

const AccountStore::Account* AccountStore::find_locked(std::string_view username) const {
  for (const auto& account : accounts_) {
    if (equals_ignoring_ascii_case(account.username, username)) return &account;
  }
  return nullptr;
}

Outcome AccountStore::save_locked() const {
  nlohmann::json list = nlohmann::json::array();
  for (const auto& account : accounts_) {
    list.push_back({{"id", account.id},
                    {"username", account.username},
                    {"email", account.email},
                    {"password", account.password}});
  }
  nlohmann::json doc{{"next_id", next_id_}, {"accounts", std::move(list)}};
  return write_file_atomically(file_, doc.dump(2) + "\n");
}

Registration AccountStore::register_account(std::string_view username, std::string_view email,
                                            std::string_view password) {
  if (const Outcome checked = check_registration(username, email, password); !checked) {
    return Refusal{400, checked.error()};
  }
  return add_account(username, email, password);
}

bool AccountStore::has_account(std::string_view username) {
  std::lock_guard lock(mutex_);
  return find_locked(username) != nullptr;
}

Registration AccountStore::add_account(std::string_view username, std::string_view email,
                                       std::string_view password) {
  {
    std::lock_guard lock(mutex_);
    if (find_locked(username)) return Refusal{409, "That user name is already taken."};
  }
  // Hashing is the slow part; do it without holding the lock, then check again.
  auto record = hash_password(password, cost_);
  if (!record) return Refusal{500, record.error()};

  std::lock_guard lock(mutex_);
  if (find_locked(username)) return Refusal{409, "That user name is already taken."};
  std::int64_t id = next_id_++;
  accounts_.push_back(Account{id, std::string(username), std::string(email), std::move(*record)});
  if (auto saved = save_locked(); !saved) {
    accounts_.pop_back();
    --next_id_;
    return Refusal{500, "The server could not store the account: " + saved.error()};
  }
  return id;
}

std::optional<std::int64_t> AccountStore::sign_in(std::string_view username,
                                                  std::string_view password) {
  std::optional<Account> account;
  {
    std::lock_guard lock(mutex_);
    if (const Account* found = find_locked(username)) account = *found;
  }
  if (!account) {
    // Spend the same effort as for a real account, so the answer time does not tell
    // which user names exist.
    (void)verify_password(password, dummy_record_);
    return std::nullopt;
  }
  if (!verify_password(password, account->password)) return std::nullopt;
  return account->id;
}

}  // namespace ember::devserver
