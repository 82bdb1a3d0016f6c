/*
 * Generates OpenSSL keys of four kinds, describes each one as the public-key JSON that metadata
 * lists, and signs messages with it. signed_document() signs the canonical bytes of a body with
 * each given key and wraps the result in the signed/signatures envelope. Each TestKey owns its
 * EVP_PKEY and can only be moved, so it can live as a value in a map.
 */
#include "test_signer.h"

#include <atomic>
#include <ctime>
#include <stdexcept>

#include <openssl/bio.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>

#include "base/hex.h"
#include "trust/canonical_json.h"

namespace ember::test {
namespace {

EVP_PKEY* generate(KeyKind kind) {
  EVP_PKEY* key = nullptr;
  switch (kind) {
    case KeyKind::Ed25519: key = EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519"); break;
    case KeyKind::Ecdsa:
    // Both ECDSA kinds make the same P-256 key; they differ only in the keytype that public_json()
    // reports.
    case KeyKind::EcdsaLongName: key = EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256"); break;
    case KeyKind::RsaPss:
      key = EVP_PKEY_Q_keygen(nullptr, nullptr, "RSA", static_cast<size_t>(2048));
      break;
  }
  if (key == nullptr) throw std::runtime_error("key generation failed");
  return key;
}

std::string public_pem(EVP_PKEY* key) {
  BIO* bio = BIO_new(BIO_s_mem());
  PEM_write_bio_PUBKEY(bio, key);
  char* data = nullptr;
  // The memory BIO owns the PEM text, so the text is copied into the string before BIO_free.
  const long size = BIO_get_mem_data(bio, &data);
  std::string pem(data, static_cast<std::size_t>(size));
  BIO_free(bio);
  return pem;
}

}  // namespace

TestKey::TestKey(KeyKind kind) : kind_(kind), key_(generate(kind)) {
  // Ids are taken as given by the client, so any unique text serves.
  static std::atomic<int> next{1};
  // The counter is shared by every key in the process, so the ids run "0000test1", "0000test2",
  // ... and never repeat, even across repositories.
  keyid_ = "0000test" + std::to_string(next++);
}

TestKey::~TestKey() { EVP_PKEY_free(key_); }
TestKey::TestKey(TestKey&& other) noexcept
    : kind_(other.kind_), keyid_(std::move(other.keyid_)), key_(other.key_) {
  // The moved-from key is left with no EVP_PKEY, so its destructor frees nothing.
  other.key_ = nullptr;
}
TestKey& TestKey::operator=(TestKey&& other) noexcept {
  // Swapping hands this key's old EVP_PKEY to `other`, whose destructor then frees it.
  std::swap(kind_, other.kind_);
  std::swap(keyid_, other.keyid_);
  std::swap(key_, other.key_);
  return *this;
}

nlohmann::json TestKey::public_json() const {
  switch (kind_) {
    case KeyKind::Ed25519: {
      unsigned char raw[32];
      std::size_t size = sizeof raw;
      EVP_PKEY_get_raw_public_key(key_, raw, &size);
      return {{"keytype", "ed25519"},
              {"scheme", "ed25519"},
              {"keyval", {{"public", to_hex(std::span<const unsigned char>(raw, size))}}}};
    }
    case KeyKind::Ecdsa:
    case KeyKind::EcdsaLongName:
      return {{"keytype", kind_ == KeyKind::Ecdsa ? "ecdsa" : "ecdsa-sha2-nistp256"},
              {"scheme", "ecdsa-sha2-nistp256"},
              {"keyval", {{"public", public_pem(key_)}}}};
    case KeyKind::RsaPss:
      return {{"keytype", "rsa"},
              {"scheme", "rsassa-pss-sha256"},
              {"keyval", {{"public", public_pem(key_)}}}};
  }
  return {};
}

std::string TestKey::sign_hex(std::string_view message) const {
  EVP_MD_CTX* context = EVP_MD_CTX_new();
  EVP_PKEY_CTX* key_context = nullptr;
  // Ed25519 signs the whole message in one pass and takes no digest; the other kinds hash with
  // SHA-256.
  const EVP_MD* digest = kind_ == KeyKind::Ed25519 ? nullptr : EVP_sha256();
  EVP_DigestSignInit(context, &key_context, digest, nullptr, key_);
  if (kind_ == KeyKind::RsaPss) {
    EVP_PKEY_CTX_set_rsa_padding(key_context, RSA_PKCS1_PSS_PADDING);
    // PSS with a salt as long as the digest, which is 32 bytes for SHA-256.
    EVP_PKEY_CTX_set_rsa_pss_saltlen(key_context, RSA_PSS_SALTLEN_DIGEST);
  }
  std::size_t size = 0;
  const auto* bytes = reinterpret_cast<const unsigned char*>(message.data());
  // The first call only reports the largest possible size; the resize after the second call trims
  // the string to the real length, since ECDSA signatures vary in length.
  EVP_DigestSign(context, nullptr, &size, bytes, message.size());
  std::string signature(size, '\0');
  EVP_DigestSign(context, reinterpret_cast<unsigned char*>(signature.data()), &size, bytes,
                 message.size());
  signature.resize(size);
  EVP_MD_CTX_free(context);
  return to_hex(signature);
}

std::string signed_document(const nlohmann::json& body, const std::vector<const TestKey*>& keys) {
  // A body without a canonical form (a fraction somewhere) is signed as it is dumped,
  // the way a careless publisher might: the client must still refuse it.
  const auto encoded = trust::canonical_json(body);
  const std::string canonical = encoded.ok() ? *encoded : body.dump();
  nlohmann::json signatures = nlohmann::json::array();
  for (const TestKey* key : keys) {
    signatures.push_back({{"keyid", key->keyid()}, {"sig", key->sign_hex(canonical)}});
  }
  // dump(1) adds newlines and indentation, so the served bytes differ from the signed ones and a
  // client has to verify against the canonical form of the parsed body.
  return nlohmann::json{{"signed", body}, {"signatures", signatures}}.dump(1);
}

std::string expiry_in_days(int days) {
  // The expiry is days * 86400 seconds from now, formatted in UTC; days = -1 gives a time one day
  // ago, which has already expired.
  const std::time_t when = std::time(nullptr) + static_cast<std::time_t>(days) * 86400;
  std::tm parts{};
  gmtime_r(&when, &parts);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &parts);
  return text;
}

}  // namespace ember::test
