#pragma once
// Password storage for the accounts file: scrypt with a random salt per account.
// Only the salt, the cost parameters and the derived key are ever written down.

#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/result.h"

namespace ember::devserver {

struct ScryptCost {
  std::uint64_t n = 1u << 15;  // 32 MiB of work memory with r = 8
  std::uint64_t r = 8;
  std::uint64_t p = 1;
};

// {"scheme": "scrypt", "n": .., "r": .., "p": .., "salt": hex, "key": hex}
Result<nlohmann::json> hash_password(std::string_view password, const ScryptCost& cost = {});

// True only when `stored` is a well-formed record and the password derives the same
// key; the comparison takes the same time wherever the keys differ.
bool verify_password(std::string_view password, const nlohmann::json& stored);

// `bytes` random bytes from the system's generator, as hexadecimal.
Result<std::string> random_hex(std::size_t bytes);

}  // namespace ember::devserver
