#pragma once
// One signed metadata file as the client reads it: the parts of the four kinds of role
// (root, timestamp, snapshot, targets) that decide what is trusted, and the canonical
// bytes the signatures are made over. Fields nobody here knows stay in the signed
// document, so they are part of what the signatures cover.

#include <cstdint>
#include <ctime>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/result.h"

namespace ember::trust {

// A public key as the metadata lists it; the id is the one the metadata gives.
struct PublicKey {
  std::string keytype;
  std::string scheme;
  std::string public_value;  // hex for ed25519, PEM for ecdsa and rsa
};

// Who may sign a role: the ids of its keys and how many of them must.
struct RoleKeys {
  std::vector<std::string> keyids;
  std::uint64_t threshold = 1;
};

// What a timestamp says of the snapshot, or a snapshot of a targets file.
struct MetaFileInfo {
  std::uint64_t version = 0;
  std::optional<std::uint64_t> length;
  std::map<std::string, std::string> hashes;  // algorithm -> hex, maybe empty
};

struct DelegatedRole {
  std::string name;
  RoleKeys keys;
  bool terminating = false;
  std::optional<std::vector<std::string>> paths;
  std::optional<std::vector<std::string>> path_hash_prefixes;
};

struct Delegations {
  std::map<std::string, PublicKey> keys;
  std::vector<DelegatedRole> roles;  // in the order they are searched
};

struct Signature {
  std::string keyid;
  std::string sig;  // hex
};

struct TargetFileInfo {
  std::uint64_t length = 0;
  std::map<std::string, std::string> hashes;
  nlohmann::json custom;
};

struct Metadata {
  std::string type;  // "root", "timestamp", "snapshot" or "targets"
  std::uint64_t version = 0;
  std::time_t expires = 0;
  std::string canonical_signed;  // the bytes the signatures cover
  std::vector<Signature> signatures;

  // root
  std::map<std::string, PublicKey> keys;
  std::map<std::string, RoleKeys> roles;
  bool consistent_snapshot = false;
  // timestamp ("snapshot.json" only) and snapshot
  std::map<std::string, MetaFileInfo> meta;
  // targets
  std::map<std::string, TargetFileInfo> targets;
  std::optional<Delegations> delegations;

  bool expired_at(std::time_t now) const { return now >= expires; }
};

// Reads a metadata file of the expected type, checking its shape: a failure (Damaged)
// names `role` and says what is wrong. Signatures are not checked here.
Result<Metadata> read_metadata(std::string_view bytes, std::string_view expected_type,
                               std::string_view role);

}  // namespace ember::trust
