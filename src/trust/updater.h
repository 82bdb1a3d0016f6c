#pragma once
// The client side of signed releases: from the root this launcher trusts, through the
// chain of newer roots, the timestamp, the snapshot and the targets (and the roles they
// delegate to), to the length and hashes of each file the server offers. Nothing the
// server sends is believed until a threshold of keys the trusted root (or a trusted
// delegator) names has signed it; versions never go back, and expired metadata is
// refused.

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/result.h"
#include "trust/fetch.h"
#include "trust/metadata.h"

namespace ember::trust {

struct TargetInfo {
  std::string name;
  std::uint64_t length = 0;
  std::map<std::string, std::string> hashes;  // algorithm -> lower-case hex
  nlohmann::json custom;
};

// Writes the first trusted root (the bytes as given) after checking it parses and is
// signed by its own threshold.
Outcome install_root(const std::filesystem::path& metadata_dir, std::string_view root_bytes);

class Updater {
 public:
  // metadata_dir holds the trusted root.json and the rest after a refresh;
  // metadata_base_url ends with '/'.
  Updater(std::filesystem::path metadata_dir, std::string metadata_base_url, Fetch fetch);

  // Root chain, timestamp, snapshot, targets.
  Outcome refresh();
  // Searches the targets and the roles they delegate to; refresh() first.
  Result<TargetInfo> find_target(std::string_view name);
  // Length and every hash.
  Outcome check_target(const TargetInfo& target, std::string_view bytes) const;
  // Fetches target_base_url + (consistent snapshot ? dir/HASH.NAME : name), at most
  // target.length bytes, checked.
  Result<std::string> download_target(const TargetInfo& target, std::string_view target_base_url);

  // Asked between files; true stops the work with ErrorCode::Stopped.
  std::function<bool()> stop_requested;

 private:
  Outcome load_root();
  Outcome load_timestamp();
  Outcome load_snapshot();
  // A targets role (top-level or delegated) verified against the keys of the role that
  // delegates to it now: a role already read is checked again, since another delegator
  // on another search path may have different keys for it.
  Result<const Metadata*> load_targets(const std::string& role,
                                       const std::map<std::string, PublicKey>& keys,
                                       const RoleKeys& role_keys);
  Result<Metadata> verify_targets(std::string_view bytes, const std::string& role,
                                  const std::map<std::string, PublicKey>& keys,
                                  const RoleKeys& role_keys) const;
  Outcome save(const std::string& role, std::string_view bytes) const;
  Result<std::string> fetch_metadata(const std::string& role, std::optional<std::uint64_t> version,
                                     std::uint64_t max_bytes);
  Outcome check_stop() const;

  std::filesystem::path dir_;
  std::string base_url_;
  Fetch fetch_;
  std::time_t now_ = 0;
  bool refreshed_ = false;
  std::optional<Metadata> root_;
  std::optional<Metadata> timestamp_;
  std::optional<Metadata> snapshot_;
  std::map<std::string, Metadata> targets_;  // by role name, each verified once read
};

}  // namespace ember::trust
