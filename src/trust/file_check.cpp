/*
 * Checks bytes against the length and hashes from signed metadata by computing each listed digest
 * with OpenSSL and comparing it in hex.
 */
#include "trust/file_check.h"

#include <openssl/evp.h>

#include "base/ascii_case.h"
#include "base/hex.h"

namespace ember::trust {

std::optional<std::string> hex_digest(std::string_view algorithm, std::string_view bytes) {
  const EVP_MD* digest = algorithm == "sha256"   ? EVP_sha256()
                         : algorithm == "sha512" ? EVP_sha512()
                                                 : nullptr;
  if (digest == nullptr) return std::nullopt;
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  // EVP_Digest sets size to the digest's length: 32 bytes for sha256 and 64 for sha512, so the hex
  // is 64 or 128 characters.
  if (EVP_Digest(bytes.data(), bytes.size(), out, &size, digest, nullptr) != 1) return std::nullopt;
  return to_hex(std::span<const unsigned char>(out, size));
}

bool matches_length_and_hashes(std::string_view bytes, std::optional<std::uint64_t> length,
                               const std::map<std::string, std::string>& hashes) {
  if (length && bytes.size() != *length) return false;
  // An empty hash map leaves only the length check. The expected hex may be in either case.
  for (const auto& [algorithm, expected] : hashes) {
    const auto actual = hex_digest(algorithm, bytes);
    if (!actual || !equals_ignoring_ascii_case(*actual, expected)) return false;
  }
  return true;
}

}  // namespace ember::trust
