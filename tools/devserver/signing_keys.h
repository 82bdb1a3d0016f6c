#pragma once
// The publisher's Ed25519 keys, one per role (root, targets, snapshot, timestamp), kept
// as PEM files in a folder only its owner may enter. They are made on first use and
// read back on every start after, so the same keys sign for as long as the folder is
// kept; losing the root key means no launcher can be moved to new keys any more. So
// the root key is made once, with the first root, and never again: serving needs only
// the other three, and the root key may be kept elsewhere until a rotation needs it.

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/result.h"

typedef struct evp_pkey_st EVP_PKEY;

namespace ember::devserver {

class SigningKey {
 public:
  // A new key that lives only in memory (tests, and the first use of a folder).
  static Result<SigningKey> generate();
  // The key in a PEM file, made (mode 600, flushed to disk with its name) when the file
  // is missing.
  static Result<SigningKey> open_or_make(const std::filesystem::path& file);
  // The key in a PEM file.
  static Result<SigningKey> open(const std::filesystem::path& file);

  // {"keytype": "ed25519", "scheme": "ed25519", "keyval": {"public": hex}}: the form
  // root metadata lists keys in.
  nlohmann::json public_object() const;
  // The SHA-256 of the canonical text of public_object(), in hexadecimal.
  const std::string& keyid() const { return keyid_; }
  // The signature of `message`, in hexadecimal.
  Result<std::string> sign(std::string_view message) const;
  // The private key as PEM text.
  Result<std::string> private_pem() const;

 private:
  explicit SigningKey(std::shared_ptr<EVP_PKEY> key);
  Outcome name_it();

  std::shared_ptr<EVP_PKEY> key_;
  std::string public_hex_;
  std::string keyid_;
};

// The folder of a signing folder that holds the root chain (root_chain.h).
inline constexpr const char* ROOTS_FOLDER = "roots";
// The root key in use. A rotation keeps the key it replaces as "root.<N>.key", N being
// the last root version that names it, and puts the new one in place through
// "root.new.key".
inline constexpr const char* ROOT_KEY_FILE = "root.key";

// The three keys that sign each release, the keys a server needs.
struct ReleaseKeys {
  SigningKey targets;
  SigningKey snapshot;
  SigningKey timestamp;
};

// The four keys of a signing folder.
struct RoleKeys {
  SigningKey root;
  SigningKey targets;
  SigningKey snapshot;
  SigningKey timestamp;
};

// Opens `dir` (made with mode 700 when missing) and the three release keys in it,
// making each one that is missing.
Result<ReleaseKeys> open_release_keys(const std::filesystem::path& dir);

// Opens `dir` and the four keys in it. "root.key" is made only while the folder has no
// root chain yet; once it has, a missing root key is an error, never a new key that no
// launcher trusts.
Result<RoleKeys> open_role_keys(const std::filesystem::path& dir);

}  // namespace ember::devserver
