/*
 * Counts valid Ed25519 signatures on a metadata document. The canonical JSON of its "signed" part
 * is the message, root_signed supplies the key ids allowed for a role and each key's public hex,
 * and OpenSSL checks every signature against them.
 */
#include "signature_check.h"

#include <openssl/evp.h>

#include <algorithm>
#include <memory>
#include <set>

#include "base/hex.h"
#include "trust/canonical_json.h"

namespace ember::test {
namespace {

bool ed25519_valid(const std::string& public_hex, const std::string& message,
                   const std::string& signature_hex) {
  auto raw_key = bytes_from_hex(public_hex);
  auto signature = bytes_from_hex(signature_hex);
  if (!raw_key || !signature) return false;
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(
      EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr,
                                  reinterpret_cast<const unsigned char*>(raw_key->data()),
                                  raw_key->size()),
      EVP_PKEY_free);
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(),
                                                                  EVP_MD_CTX_free);
  // A key that OpenSSL cannot build, such as one of the wrong length, counts as invalid; Ed25519
  // takes no digest, hence the null digest and the single DigestVerify call over the whole
  // message.
  if (!key || !context ||
      EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, key.get()) != 1)
    return false;
  return EVP_DigestVerify(context.get(), reinterpret_cast<const unsigned char*>(signature->data()),
                          signature->size(), reinterpret_cast<const unsigned char*>(message.data()),
                          message.size()) == 1;
}

}  // namespace

std::vector<std::string> role_keyids(const nlohmann::json& root_signed, const std::string& role) {
  return root_signed.at("roles").at(role).at("keyids").get<std::vector<std::string>>();
}

int valid_signatures(const nlohmann::json& document, const nlohmann::json& root_signed,
                     const std::string& role) {
  auto message = trust::canonical_json(document.at("signed"));
  // A signed part with no canonical form counts as zero signatures.
  if (!message) return 0;
  const auto allowed = role_keyids(root_signed, role);
  // A set, so one key that signed twice counts once.
  std::set<std::string> counted;
  for (const auto& signature : document.at("signatures")) {
    const std::string keyid = signature.at("keyid");
    // Signatures by keys outside the role are skipped.
    if (std::find(allowed.begin(), allowed.end(), keyid) == allowed.end()) continue;
    // A listed key id missing from root's keys throws from at.
    const std::string public_hex = root_signed.at("keys").at(keyid).at("keyval").at("public");
    if (ed25519_valid(public_hex, *message, signature.at("sig"))) counted.insert(keyid);
  }
  return static_cast<int>(counted.size());
}

}  // namespace ember::test
