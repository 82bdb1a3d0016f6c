#pragma once
// A keyring in memory, so that unit tests never touch the developer's own keyring and
// can choose whether a Secret Service "answers".

#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "store/keyring.h"

namespace ember::test {

class FakeKeyring final : public Keyring {
 public:
  explicit FakeKeyring(KeyringOutcome answer = KeyringOutcome::Stored) : answer_(answer) {}

  KeyringOutcome store(std::string_view username, std::string_view password) override {
    ++stores;
    if (answer_ == KeyringOutcome::Unavailable) return answer_;
    entries.clear();
    if (answer_ == KeyringOutcome::Stored) entries[std::string(username)] = std::string(password);
    return answer_;
  }
  std::optional<std::string> lookup(std::string_view username) override {
    ++lookups;
    if (answer_ == KeyringOutcome::Unavailable) return std::nullopt;
    const auto it = entries.find(std::string(username));
    if (it == entries.end()) return std::nullopt;
    return it->second;
  }
  void forget() override {
    ++forgets;
    if (answer_ != KeyringOutcome::Unavailable) entries.clear();
  }

  std::map<std::string, std::string> entries;
  int stores = 0;
  int lookups = 0;
  int forgets = 0;

 private:
  KeyringOutcome answer_;
};

}  // namespace ember::test
