/*
 * Verifies signatures over a metadata file's canonical bytes with OpenSSL and counts them against
 * a role's threshold. check_threshold refuses a repeated signer, keeps only signatures by the
 * role's own listed keys, and asks signature_valid about each one. signature_valid chooses the key
 * form and digest from the key type and scheme, then passes the decoded key to verify. unique_ptrs
 * with the small deleters here free each OpenSSL object on every return path.
 */
#include "trust/signature_check.h"

#include <memory>
#include <set>

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>

#include "base/hex.h"
#include "trust/trust_failure.h"

namespace ember::trust {
namespace {

struct KeyFree {
  void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct ContextFree {
  void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};
struct BioFree {
  void operator()(BIO* bio) const { BIO_free(bio); }
};
using KeyPtr = std::unique_ptr<EVP_PKEY, KeyFree>;

// Reads a PEM public key and refuses one of another algorithm, so an RSA key listed as ecdsa
// yields no key.
KeyPtr pem_key(const std::string& pem, int expected_type) {
  std::unique_ptr<BIO, BioFree> bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
  if (!bio) return nullptr;
  KeyPtr key(PEM_read_bio_PUBKEY(bio.get(), nullptr, nullptr, nullptr));
  if (!key || EVP_PKEY_get_base_id(key.get()) != expected_type) return nullptr;
  return key;
}

KeyPtr ed25519_key(const std::string& hex) {
  const auto raw = bytes_from_hex(hex);
  // An Ed25519 public key is exactly 32 raw bytes (64 hex characters); any other length yields no
  // key.
  if (!raw || raw->size() != 32) return nullptr;
  return KeyPtr(EVP_PKEY_new_raw_public_key(
      EVP_PKEY_ED25519, nullptr, reinterpret_cast<const unsigned char*>(raw->data()), raw->size()));
}

bool verify(EVP_PKEY* key, const EVP_MD* digest, bool pss, std::string_view message,
            const std::string& signature) {
  std::unique_ptr<EVP_MD_CTX, ContextFree> context(EVP_MD_CTX_new());
  // key_context belongs to context and is freed with it.
  EVP_PKEY_CTX* key_context = nullptr;
  // Ed25519 takes a null digest and signs the whole message in one pass, which is why the one-shot
  // EVP_DigestVerify is used below.
  if (!context || EVP_DigestVerifyInit(context.get(), &key_context, digest, nullptr, key) != 1) {
    return false;
  }
  // The signer picks its salt length (commonly the digest's); reading it from the
  // signature accepts every valid one.
  if (pss && (EVP_PKEY_CTX_set_rsa_padding(key_context, RSA_PKCS1_PSS_PADDING) != 1 ||
              EVP_PKEY_CTX_set_rsa_mgf1_md(key_context, EVP_sha256()) != 1 ||
              EVP_PKEY_CTX_set_rsa_pss_saltlen(key_context, RSA_PSS_SALTLEN_AUTO) != 1)) {
    return false;
  }
  // Only a return of 1 means success; 0 for a bad signature and a negative value for an error both
  // give false.
  return EVP_DigestVerify(context.get(), reinterpret_cast<const unsigned char*>(signature.data()),
                          signature.size(), reinterpret_cast<const unsigned char*>(message.data()),
                          message.size()) == 1;
}

}  // namespace

bool signature_valid(const PublicKey& key, std::string_view message,
                     std::string_view signature_hex) {
  const auto signature = bytes_from_hex(signature_hex);
  // A signature that is not valid hex, or is empty, fails before any key is parsed.
  if (!signature || signature->empty()) return false;
  if (key.keytype == "ed25519" && key.scheme == "ed25519") {
    const KeyPtr pkey = ed25519_key(key.public_value);
    return pkey && verify(pkey.get(), nullptr, false, message, *signature);
  }
  if ((key.keytype == "ecdsa" || key.keytype == "ecdsa-sha2-nistp256") &&
      key.scheme == "ecdsa-sha2-nistp256") {
    const KeyPtr pkey = pem_key(key.public_value, EVP_PKEY_EC);
    return pkey && verify(pkey.get(), EVP_sha256(), false, message, *signature);
  }
  if (key.keytype == "rsa" && key.scheme == "rsassa-pss-sha256") {
    const KeyPtr pkey = pem_key(key.public_value, EVP_PKEY_RSA);
    return pkey && verify(pkey.get(), EVP_sha256(), true, message, *signature);
  }
  // Any other pairing of key type and scheme cannot be checked, so it counts as not valid.
  return false;
}

Outcome check_threshold(const Metadata& metadata, const std::map<std::string, PublicKey>& keys,
                        const RoleKeys& role_keys, std::string_view role) {
  std::set<std::string> signers;
  for (const auto& signature : metadata.signatures) {
    // One key id appearing twice fails the whole file, even if the other signatures reach the
    // threshold.
    if (!signers.insert(signature.keyid).second) return repeated_signature(role);
  }
  const std::set<std::string> allowed(role_keys.keyids.begin(), role_keys.keyids.end());
  std::uint64_t valid = 0;
  for (const auto& signature : metadata.signatures) {
    if (!allowed.contains(signature.keyid)) continue;
    const auto key = keys.find(signature.keyid);
    // A signature by a listed id whose key is missing from `keys` is skipped rather than treated
    // as an error.
    if (key == keys.end()) continue;
    if (signature_valid(key->second, metadata.canonical_signed, signature.sig)) ++valid;
  }
  // For example, with a threshold of 2, signatures by A (valid), B (not listed) and C (invalid)
  // count 1, so the check fails.
  if (valid < role_keys.threshold) return too_few_signatures(role, valid, role_keys.threshold);
  return {};
}

}  // namespace ember::trust
