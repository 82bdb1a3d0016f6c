/*
 * Loads, makes and uses Ed25519 signing keys through OpenSSL's EVP interface, and opens the
 * per-role key files of a signing folder. Each SigningKey is built from an owned EVP_PKEY and then
 * named by name_it, which fills in the public hex and key id that public_object and keyid report;
 * generate and open run that step before handing a key out, and open_or_make goes through one of
 * them. open_release_keys readies the folder and its three release keys, and open_role_keys adds
 * the root key, refusing to make one once a root chain exists.
 */
#include "signing_keys.h"

#include <sys/stat.h>

#include <openssl/evp.h>
#include <openssl/pem.h>

#include <array>
#include <cerrno>
#include <system_error>

#include "atomic_file.h"
#include "base/hex.h"
#include "file_digests.h"
#include "trust/canonical_json.h"

namespace ember::devserver {
namespace {

// Raw Ed25519 public keys are 32 bytes and signatures 64; name_it rejects a public key of any
// other length.
constexpr std::size_t ED25519_KEY_BYTES = 32;
constexpr std::size_t ED25519_SIGNATURE_BYTES = 64;

// Every failed OpenSSL step is reported as Internal, naming what could not be done, e.g. "OpenSSL
// could not sign with an Ed25519 key".
Failure crypto_failure(const std::string& what) {
  return Failure{ErrorCode::Internal, "OpenSSL could not " + what};
}

// The key is freed with EVP_PKEY_free when the last SigningKey sharing this pointer goes away;
// copies of a SigningKey share one key.
std::shared_ptr<EVP_PKEY> owned(EVP_PKEY* key) { return {key, EVP_PKEY_free}; }

// `file` only names the source in messages; the key is parsed from `pem`.
Result<std::shared_ptr<EVP_PKEY>> key_from_pem(const std::string& pem,
                                               const std::filesystem::path& file) {
  std::unique_ptr<BIO, decltype(&BIO_free)> bio(
      BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())), BIO_free);
  if (!bio) return crypto_failure("read " + file.string());
  EVP_PKEY* key = PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr);
  // A readable PEM of another key type is turned away as Damaged, just like unreadable text;
  // EVP_PKEY_free ignores null, so one free covers both cases.
  if (!key || EVP_PKEY_id(key) != EVP_PKEY_ED25519) {
    EVP_PKEY_free(key);
    return Failure{ErrorCode::Damaged, file.string() + " holds no Ed25519 private key"};
  }
  return owned(key);
}

}  // namespace

SigningKey::SigningKey(std::shared_ptr<EVP_PKEY> key) : key_(std::move(key)) {}

// Reads the raw public key, keeps it as hex, then sets keyid_ to the SHA-256 of the canonical JSON
// of public_object(). public_object() reads public_hex_, so the hex must be set before the id is
// derived.
Outcome SigningKey::name_it() {
  std::array<unsigned char, ED25519_KEY_BYTES> raw{};
  std::size_t length = raw.size();
  if (EVP_PKEY_get_raw_public_key(key_.get(), raw.data(), &length) != 1 || length != raw.size())
    return crypto_failure("read an Ed25519 public key");
  public_hex_ = to_hex(raw);
  auto text = trust::canonical_json(public_object());
  if (!text) return text.failure();
  keyid_ = sha256_text(*text);
  return {};
}

Result<SigningKey> SigningKey::generate() {
  std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> context(
      EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr), EVP_PKEY_CTX_free);
  EVP_PKEY* made = nullptr;
  if (!context || EVP_PKEY_keygen_init(context.get()) != 1 ||
      EVP_PKEY_keygen(context.get(), &made) != 1)
    return crypto_failure("make an Ed25519 key");
  SigningKey key(owned(made));
  // A key that cannot be named is never returned, so every key handed out has its keyid() set.
  if (auto named = key.name_it(); !named) return named.failure();
  return key;
}

Result<SigningKey> SigningKey::open_or_make(const std::filesystem::path& file) {
  std::error_code error;
  if (!std::filesystem::exists(file, error)) {
    auto made = generate();
    if (!made) return made;
    auto pem = made->private_pem();
    if (!pem) return pem.failure();
    // A key is on disk under its name before anything is signed with it.
    if (auto written = write_file_durably(file, *pem); !written) return written.failure();
    return made;
  }
  // An existing file is only read; it is never replaced.
  return open(file);
}

Result<SigningKey> SigningKey::open(const std::filesystem::path& file) {
  auto pem = read_whole_file(file);
  if (!pem) return pem.failure();
  auto read = key_from_pem(*pem, file);
  if (!read) return read.failure();
  SigningKey key(std::move(*read));
  if (auto named = key.name_it(); !named) return named.failure();
  return key;
}

// The canonical text of this object is what keyid_ hashes, so any change to its fields changes
// every key id.
nlohmann::json SigningKey::public_object() const {
  return {{"keytype", "ed25519"}, {"scheme", "ed25519"}, {"keyval", {{"public", public_hex_}}}};
}

// For a 64-byte signature the result is 128 hex characters.
Result<std::string> SigningKey::sign(std::string_view message) const {
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(),
                                                                  EVP_MD_CTX_free);
  std::array<unsigned char, ED25519_SIGNATURE_BYTES> signature{};
  std::size_t length = signature.size();
  // Ed25519 hashes the message itself: no digest is named, and it signs in one pass.
  if (!context || EVP_DigestSignInit(context.get(), nullptr, nullptr, nullptr, key_.get()) != 1 ||
      EVP_DigestSign(context.get(), signature.data(), &length,
                     reinterpret_cast<const unsigned char*>(message.data()), message.size()) != 1)
    return crypto_failure("sign with an Ed25519 key");
  return to_hex(std::span<const unsigned char>(signature.data(), length));
}

// No cipher and no passphrase are given, so the PEM holds the private key unencrypted;
// open_or_make writes exactly this text to disk.
Result<std::string> SigningKey::private_pem() const {
  std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new(BIO_s_mem()), BIO_free);
  if (!bio ||
      PEM_write_bio_PrivateKey(bio.get(), key_.get(), nullptr, nullptr, 0, nullptr, nullptr) != 1)
    return crypto_failure("write an Ed25519 key");
  char* data = nullptr;
  // The data points into the BIO's own buffer, so it is copied into the string before the BIO is
  // freed on return.
  const long size = BIO_get_mem_data(bio.get(), &data);
  return std::string(data, static_cast<std::size_t>(size));
}

// The folder is created and restricted on every call, not only the first. The keys are then opened
// or made in the order targets, snapshot, timestamp; the first failure stops the call, and keys
// made before it stay on disk.
Result<ReleaseKeys> open_release_keys(const std::filesystem::path& dir) {
  std::error_code error;
  std::filesystem::create_directories(dir, error);
  if (error)
    return Failure::of_system(error, "cannot create " + dir.string() + ": " + error.message());
  // Private keys: nobody but the publisher may even list them.
  if (::chmod(dir.c_str(), 0700) != 0) {
    const std::error_code chmod_error(errno, std::generic_category());
    return Failure::of_system(chmod_error,
                              "cannot restrict " + dir.string() + ": " + chmod_error.message());
  }
  auto targets = SigningKey::open_or_make(dir / "targets.key");
  if (!targets) return targets.failure();
  auto snapshot = SigningKey::open_or_make(dir / "snapshot.key");
  if (!snapshot) return snapshot.failure();
  auto timestamp = SigningKey::open_or_make(dir / "timestamp.key");
  if (!timestamp) return timestamp.failure();
  return ReleaseKeys{std::move(*targets), std::move(*snapshot), std::move(*timestamp)};
}

Result<RoleKeys> open_role_keys(const std::filesystem::path& dir) {
  // The release keys come first, so they may be made even when the root check below then fails.
  auto release = open_release_keys(dir);
  if (!release) return release.failure();
  const auto file = dir / ROOT_KEY_FILE;
  std::error_code error;
  // Whether the roots folder exists is what decides that a root chain has begun.
  const bool chain_begun = std::filesystem::exists(dir / ROOTS_FOLDER, error);
  if (error)
    return Failure::of_system(error, "cannot read " + dir.string() + ": " + error.message());
  // exists() also returns false when it reports an error, and that case gives this InvalidInput
  // message, not a new key.
  if (chain_begun && !std::filesystem::exists(file, error)) {
    return Failure{ErrorCode::InvalidInput,
                   file.string() + " is missing, and a new root key would be one no launcher " +
                       "trusts; bring back the key the last root in " +
                       (dir / ROOTS_FOLDER).string() + " names"};
  }
  // With a chain begun the root key is only opened; open_or_make runs only for a folder without
  // one.
  auto root = chain_begun ? SigningKey::open(file) : SigningKey::open_or_make(file);
  if (!root) return root.failure();
  return RoleKeys{std::move(*root), std::move(release->targets), std::move(release->snapshot),
                  std::move(release->timestamp)};
}

}  // namespace ember::devserver
