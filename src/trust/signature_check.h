#pragma once
// Checking signatures: one key over some bytes, and a role's threshold of its keys
// over a metadata file. All through OpenSSL's EVP interface.

#include <map>
#include <string>
#include <string_view>

#include "base/result.h"
#include "trust/metadata.h"

namespace ember::trust {

// Whether `signature_hex` is `key`'s valid signature of `message`. Key types: ed25519
// (hex), ecdsa or ecdsa-sha2-nistp256 with scheme ecdsa-sha2-nistp256 (PEM), rsa with
// rsassa-pss-sha256 (PEM). Any other key, or a key or signature that does not read,
// signs nothing.
bool signature_valid(const PublicKey& key, std::string_view message,
                     std::string_view signature_hex);

// Checks that at least `role_keys.threshold` distinct keys of `role_keys` (found in
// `keys`) signed `metadata`; the failure names `role`. A key id listed twice among the
// signatures makes the file refused: each key signs once.
Outcome check_threshold(const Metadata& metadata, const std::map<std::string, PublicKey>& keys,
                        const RoleKeys& role_keys, std::string_view role);

}  // namespace ember::trust
