/*
 * Hashes and checks passwords with OpenSSL's scrypt. hash_password checks the cost against fixed
 * bounds, draws a 16-byte salt, derives a 32-byte key and returns both as lower-case hex in a JSON
 * record. verify_password applies the same bounds to a stored record, refuses any malformed field,
 * derives the key again with the stored salt and cost, and compares the keys with CRYPTO_memcmp.
 * random_hex draws from the same generator.
 */
#include "password_hash.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <algorithm>
#include <optional>
#include <span>
#include <vector>

#include "base/hex.h"

namespace ember::devserver {
namespace {

constexpr std::size_t SALT_BYTES = 16;
constexpr std::size_t KEY_BYTES = 32;
// Refuse records that would make one sign-in take gigabytes: a damaged or edited
// accounts file must not be able to stall the server.
constexpr std::uint64_t MAX_N = 1u << 20;
constexpr std::uint64_t MAX_R = 32;
constexpr std::uint64_t MAX_P = 16;

std::uint64_t memory_for(const ScryptCost& cost) {
  // scrypt needs 128 * r * N bytes for its table plus 128 * r * p for the blocks;
  // leave room on top so OpenSSL's own accounting never refuses a valid record.
  return 128 * cost.r * (cost.n + cost.p + 2) + (1u << 20);
}

std::optional<std::vector<unsigned char>> derive(std::string_view password,
                                                 std::span<const unsigned char> salt,
                                                 const ScryptCost& cost) {
  std::vector<unsigned char> key(KEY_BYTES);
  // EVP_PBE_scrypt returns 1 on success; any other result, including a cost that needs more than
  // the memory limit, yields nothing.
  if (EVP_PBE_scrypt(password.data(), password.size(), salt.data(), salt.size(), cost.n, cost.r,
                     cost.p, memory_for(cost), key.data(), key.size()) != 1) {
    return std::nullopt;
  }
  return key;
}

// Only the lower-case form this server writes: a record edited into upper case is
// damaged, like any other change to it.
std::optional<std::string> bytes_from_lower_hex(std::string_view text) {
  if (std::ranges::any_of(text, [](char c) { return c >= 'A' && c <= 'F'; })) return std::nullopt;
  return bytes_from_hex(text);
}

std::span<const unsigned char> bytes_of(std::string_view text) {
  return {reinterpret_cast<const unsigned char*>(text.data()), text.size()};
}

bool valid_cost(const ScryptCost& cost) {
  // n must be a power of two above 1. For example, 4 passes because 4 & 3 is 0; 1 fails the first
  // test, and 3 fails because 3 & 2 is 2.
  bool power_of_two = cost.n > 1 && (cost.n & (cost.n - 1)) == 0;
  return power_of_two && cost.n <= MAX_N && cost.r >= 1 && cost.r <= MAX_R && cost.p >= 1 &&
         cost.p <= MAX_P;
}

}  // namespace

Result<std::string> random_hex(std::size_t bytes) {
  std::vector<unsigned char> buffer(bytes);
  if (RAND_bytes(buffer.data(), static_cast<int>(buffer.size())) != 1) {
    return Failure{ErrorCode::Internal, "The system's random generator failed."};
  }
  return to_hex(std::span<const unsigned char>(buffer));
}

Result<nlohmann::json> hash_password(std::string_view password, const ScryptCost& cost) {
  if (!valid_cost(cost))
    return Failure{ErrorCode::InvalidInput, "The password hash settings are out of range."};
  std::vector<unsigned char> salt(SALT_BYTES);
  if (RAND_bytes(salt.data(), static_cast<int>(salt.size())) != 1) {
    return Failure{ErrorCode::Internal, "The system's random generator failed."};
  }
  auto key = derive(password, salt, cost);
  if (!key) return Failure{ErrorCode::Internal, "The password could not be hashed."};
  return nlohmann::json{{"scheme", "scrypt"},
                        {"n", cost.n},
                        {"r", cost.r},
                        {"p", cost.p},
                        {"salt", to_hex(std::span<const unsigned char>(salt))},
                        {"key", to_hex(std::span<const unsigned char>(*key))}};
}

bool verify_password(std::string_view password, const nlohmann::json& stored) {
  // A malformed record gives false instead of throwing: value() falls back to "" when the scheme
  // is missing, and each field is type-checked before get().
  if (!stored.is_object() || stored.value("scheme", "") != "scrypt") return false;
  for (const char* name : {"n", "r", "p"}) {
    if (!stored.contains(name) || !stored[name].is_number_unsigned()) return false;
  }
  if (!stored.contains("salt") || !stored["salt"].is_string()) return false;
  if (!stored.contains("key") || !stored["key"].is_string()) return false;
  ScryptCost cost{stored["n"].get<std::uint64_t>(), stored["r"].get<std::uint64_t>(),
                  stored["p"].get<std::uint64_t>()};
  // A stored cost must pass the same bounds as a new hash, so a record cannot ask for more work
  // than MAX_N, MAX_R and MAX_P allow.
  if (!valid_cost(cost)) return false;
  auto salt = bytes_from_lower_hex(stored["salt"].get<std::string>());
  auto expected = bytes_from_lower_hex(stored["key"].get<std::string>());
  // A key of any length other than 32 bytes is refused, so the comparison below reads KEY_BYTES
  // from both buffers.
  if (!salt || !expected || expected->size() != KEY_BYTES) return false;
  auto key = derive(password, bytes_of(*salt), cost);
  if (!key) return false;
  return CRYPTO_memcmp(key->data(), expected->data(), KEY_BYTES) == 0;
}

}  // namespace ember::devserver
