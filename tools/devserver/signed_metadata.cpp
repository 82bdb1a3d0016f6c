/*
 * Builds the signed parts of root, targets, snapshot and timestamp metadata as JSON, and wraps any
 * of them in signatures. Each builder starts from the same type, spec version, version and expiry
 * fields. Snapshot describes the exact text of targets.json and timestamp the exact text of
 * snapshot.json, so targets must be rendered to text before snapshot is built, and snapshot before
 * timestamp.
 */
#include "signed_metadata.h"

#include <openssl/evp.h>

#include <ctime>

#include "base/hex.h"
#include "trust/canonical_json.h"

namespace ember::devserver {
namespace {

// Which version of the metadata format these documents follow.
constexpr const char* SPEC_VERSION = "1.0.31";

std::string digest_hex(const EVP_MD* kind, std::string_view text) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  // The digest length comes from the algorithm, so one buffer serves both SHA-256 and SHA-512; the
  // hex text has twice that many characters.
  EVP_Digest(text.data(), text.size(), digest, &length, kind, nullptr);
  return to_hex(std::span<const unsigned char>(digest, length));
}

nlohmann::json hashes_of(std::string_view text) {
  return {{"sha256", digest_hex(EVP_sha256(), text)}, {"sha512", digest_hex(EVP_sha512(), text)}};
}

nlohmann::json common(const char* type, std::uint64_t version, Clock::time_point expires) {
  return {{"_type", type},
          {"spec_version", SPEC_VERSION},
          {"version", version},
          {"expires", expiry_text(expires)}};
}

}  // namespace

std::string expiry_text(Clock::time_point when) {
  // Fractions of a second are not written; the text is UTC in the form
  // year-month-dayThour:minute:secondZ, twenty characters, which the 32-byte buffer holds.
  const std::time_t seconds = Clock::to_time_t(when);
  std::tm utc{};
  gmtime_r(&seconds, &utc);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
  return text;
}

Result<nlohmann::json> sign_metadata(const nlohmann::json& signed_part,
                                     const std::vector<const SigningKey*>& keys) {
  // Signatures cover the canonical form of the signed part, not the indented text metadata_text
  // writes, so layout never changes what is signed.
  auto canonical = trust::canonical_json(signed_part);
  if (!canonical) return canonical.failure();
  nlohmann::json signatures = nlohmann::json::array();
  // Each key adds one signature in the order given; the first key that fails ends the call with no
  // document, and an empty list gives an empty signatures array.
  for (const SigningKey* key : keys) {
    auto signature = key->sign(*canonical);
    if (!signature) return signature.failure();
    signatures.push_back({{"keyid", key->keyid()}, {"sig", *signature}});
  }
  return nlohmann::json{{"signed", signed_part}, {"signatures", std::move(signatures)}};
}

std::string metadata_text(const nlohmann::json& document) { return document.dump(1) + "\n"; }

nlohmann::json root_signed(std::uint64_t version, Clock::time_point expires,
                           const std::map<std::string, RoleSpec>& roles) {
  nlohmann::json keys = nlohmann::json::object();
  nlohmann::json role_entries = nlohmann::json::object();
  for (const auto& [name, role] : roles) {
    nlohmann::json keyids = nlohmann::json::array();
    for (const SigningKey* key : role.keys) {
      // A key used by several roles appears once under "keys" but is named in each role's keyids.
      keys[key->keyid()] = key->public_object();
      keyids.push_back(key->keyid());
    }
    role_entries[name] = {{"keyids", std::move(keyids)}, {"threshold", role.threshold}};
  }
  nlohmann::json document = common("root", version, expires);
  document["consistent_snapshot"] = true;
  document["keys"] = std::move(keys);
  document["roles"] = std::move(role_entries);
  return document;
}

std::map<std::string, RoleSpec> single_key_roles(const RoleKeys& keys) {
  // The result points into `keys`, which must outlive it; every role takes one key and a threshold
  // of 1.
  return {{"root", {{&keys.root}, 1}},
          {"targets", {{&keys.targets}, 1}},
          {"snapshot", {{&keys.snapshot}, 1}},
          {"timestamp", {{&keys.timestamp}, 1}}};
}

nlohmann::json targets_signed(std::uint64_t version, Clock::time_point expires,
                              const std::map<std::string, std::string>& targets) {
  nlohmann::json entries = nlohmann::json::object();
  for (const auto& [name, bytes] : targets)
    entries[name] = {{"length", bytes.size()}, {"hashes", hashes_of(bytes)}};
  nlohmann::json document = common("targets", version, expires);
  document["targets"] = std::move(entries);
  return document;
}

nlohmann::json meta_entry(std::uint64_t version, std::string_view text) {
  return {{"version", version}, {"length", text.size()}, {"hashes", hashes_of(text)}};
}

nlohmann::json snapshot_signed(std::uint64_t version, Clock::time_point expires,
                               std::uint64_t targets_version, std::string_view targets_text) {
  nlohmann::json document = common("snapshot", version, expires);
  // Example: targets version 3 rendered to some text gives meta["targets.json"] with version 3,
  // that text's byte length and both of its hashes.
  document["meta"] = {{"targets.json", meta_entry(targets_version, targets_text)}};
  return document;
}

nlohmann::json timestamp_signed(std::uint64_t version, Clock::time_point expires,
                                std::uint64_t snapshot_version, std::string_view snapshot_text) {
  nlohmann::json document = common("timestamp", version, expires);
  document["meta"] = {{"snapshot.json", meta_entry(snapshot_version, snapshot_text)}};
  return document;
}

}  // namespace ember::devserver
