#pragma once
// The four kinds of signed metadata a launcher checks a release against, as documents:
// {"signed": {...}, "signatures": [{"keyid", "sig"}]}, each signature made over the
// canonical text of "signed". These are the pieces; metadata_publisher.h puts them
// together into a release, and tests use them alone to publish one that is not right.

#include <chrono>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/result.h"
#include "signing_keys.h"

namespace ember::devserver {

using Clock = std::chrono::system_clock;

// The names of the four roles, as root metadata lists them.
inline constexpr const char* ROLE_NAMES[] = {"root", "targets", "snapshot", "timestamp"};

// "2027-03-01T12:00:00Z": seconds, UTC.
std::string expiry_text(Clock::time_point when);

// The document with "signed" and one signature by each of `keys`.
Result<nlohmann::json> sign_metadata(const nlohmann::json& signed_part,
                                     const std::vector<const SigningKey*>& keys);

// The text a document is published as (and the bytes its length and hashes are of).
std::string metadata_text(const nlohmann::json& document);

// One role in root metadata: the keys that may sign for it and how many must.
struct RoleSpec {
  std::vector<const SigningKey*> keys;
  int threshold = 1;
};

// Root metadata's "signed": every role's keys and threshold, consistent snapshots on.
nlohmann::json root_signed(std::uint64_t version, Clock::time_point expires,
                           const std::map<std::string, RoleSpec>& roles);
// The roles as a signing folder's keys give them: one key each, threshold 1.
std::map<std::string, RoleSpec> single_key_roles(const RoleKeys& keys);

// Targets metadata's "signed": each target by name with its length, SHA-256 and SHA-512.
nlohmann::json targets_signed(std::uint64_t version, Clock::time_point expires,
                              const std::map<std::string, std::string>& targets);

// The version, length and hashes of a published document, as the role above it names it.
nlohmann::json meta_entry(std::uint64_t version, std::string_view text);

// Snapshot metadata's "signed": the targets metadata's version, length and hashes.
nlohmann::json snapshot_signed(std::uint64_t version, Clock::time_point expires,
                               std::uint64_t targets_version, std::string_view targets_text);

// Timestamp metadata's "signed": the snapshot metadata's version, length and hashes.
nlohmann::json timestamp_signed(std::uint64_t version, Clock::time_point expires,
                                std::uint64_t snapshot_version, std::string_view snapshot_text);

}  // namespace ember::devserver
