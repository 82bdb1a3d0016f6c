#pragma once
// Keys made at test time and the signing of metadata with them: the other half of what
// the client checks, so a test can build any repository, good or subtly wrong.

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

struct evp_pkey_st;

namespace ember::test {

enum class KeyKind { Ed25519, Ecdsa, EcdsaLongName, RsaPss };

class TestKey {
 public:
  explicit TestKey(KeyKind kind);
  ~TestKey();
  TestKey(TestKey&&) noexcept;
  TestKey& operator=(TestKey&&) noexcept;

  const std::string& keyid() const { return keyid_; }
  // The key as metadata lists it: {"keytype", "scheme", "keyval": {"public"}}.
  nlohmann::json public_json() const;
  // Hex signature of `message` in the key's scheme.
  std::string sign_hex(std::string_view message) const;

 private:
  KeyKind kind_;
  std::string keyid_;
  evp_pkey_st* key_ = nullptr;
};

// {"signed": body, "signatures": [...]} signed by each key over the canonical bytes of
// `body`, serialised with some spacing, as a server would send it.
std::string signed_document(const nlohmann::json& body, const std::vector<const TestKey*>& keys);

// A date in the metadata's form, `days` from now (negative: in the past).
std::string expiry_in_days(int days);

}  // namespace ember::test
