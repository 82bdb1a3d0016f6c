#include "trust/updater.h"

#include <algorithm>
#include <ctime>
#include <utility>
#include <vector>

#include "trust/file_check.h"
#include "trust/path_pattern.h"
#include "trust/role_file_name.h"
#include "trust/root_checks.h"
#include "trust/signature_check.h"
#include "trust/trust_failure.h"
#include "trust/trusted_files.h"

namespace ember::trust {
namespace {

// How many newer roots one refresh follows, and how many roles one search reads: a
// server cannot keep the client busy for ever.
constexpr std::uint64_t MAX_ROOT_ROTATIONS = 256;
constexpr std::size_t MAX_ROLES_SEARCHED = 32;

bool not_there(const Failure& failure) {
  return failure.code == ErrorCode::ServerAnswered &&
         (failure.status == 404 || failure.status == 403);
}

}  // namespace

Outcome install_root(const std::filesystem::path& metadata_dir, std::string_view root_bytes) {
  auto root = self_signed_root(root_bytes);
  if (!root) return no_trusted_root(root.error());
  return write_trusted(metadata_dir, "root", root_bytes);
}

Updater::Updater(std::filesystem::path metadata_dir, std::string metadata_base_url, Fetch fetch)
    : dir_(std::move(metadata_dir)),
      base_url_(std::move(metadata_base_url)),
      fetch_(std::move(fetch)) {}

Outcome Updater::check_stop() const {
  if (stop_requested && stop_requested()) return stopped();
  return {};
}

Outcome Updater::save(const std::string& role, std::string_view bytes) const {
  return write_trusted(dir_, role, bytes);
}

Result<std::string> Updater::fetch_metadata(const std::string& role,
                                            std::optional<std::uint64_t> version,
                                            std::uint64_t max_bytes) {
  if (auto go_on = check_stop(); !go_on) return go_on.failure();
  std::string url = base_url_;
  if (version) url += std::to_string(*version) + ".";
  url += percent_encoded(role) + ".json";
  return fetch_(url, max_bytes);
}

Outcome Updater::refresh() {
  refreshed_ = false;
  root_.reset();
  timestamp_.reset();
  snapshot_.reset();
  targets_.clear();
  // One reading of the clock for the whole refresh, through libc, so a faked clock
  // fakes it too.
  now_ = std::time(nullptr);
  for (auto step : {&Updater::load_root, &Updater::load_timestamp, &Updater::load_snapshot}) {
    if (auto done = (this->*step)(); !done) return done;
  }
  auto targets = load_targets("targets", root_->keys, root_->roles.at("targets"));
  if (!targets) return targets.failure();
  refreshed_ = true;
  return {};
}

Outcome Updater::load_root() {
  const auto local = read_trusted(dir_, "root", MAX_ROOT_BYTES);
  if (!local) return no_trusted_root("there is no trusted root.json");
  auto trusted = self_signed_root(*local);
  if (!trusted) return no_trusted_root(trusted.error());
  root_ = std::move(*trusted);

  const std::uint64_t first_new = root_->version + 1;
  for (std::uint64_t version = first_new; version < first_new + MAX_ROOT_ROTATIONS; ++version) {
    auto bytes = fetch_metadata("root", version, MAX_ROOT_BYTES);
    if (!bytes) {
      if (not_there(bytes.failure())) break;
      return bytes.failure();
    }
    auto next = read_metadata(*bytes, "root", "root");
    if (!next) return next.failure();
    // Signed by the root trusted now, and by the new root's own keys: a rotation needs
    // both the old and the new holders.
    if (auto ok = check_threshold(*next, root_->keys, root_->roles.at("root"), "root"); !ok)
      return ok;
    if (next->version != version) return unexpected_version("root", next->version, version);
    if (auto ok = check_threshold(*next, next->keys, next->roles.at("root"), "root"); !ok)
      return ok;
    if (auto saved = save("root", *bytes); !saved) return saved;
    // New timestamp or snapshot keys may be a recovery from a server that signed too
    // high a version: the old files would hold the client back for ever, so they go,
    // as soon as the root that names the new keys is kept.
    if (!same_keys(*root_, *next, "timestamp") || !same_keys(*root_, *next, "snapshot")) {
      forget_trusted(dir_, "timestamp");
      forget_trusted(dir_, "snapshot");
    }
    root_ = std::move(*next);
  }
  if (root_->expired_at(now_)) return expired_metadata("root", root_->expires);
  return {};
}

Outcome Updater::load_timestamp() {
  const RoleKeys& keys = root_->roles.at("timestamp");
  // The timestamp trusted before, even an expired one, is what a new one may not go
  // below; one that no longer verifies counts for nothing.
  if (const auto local = read_trusted(dir_, "timestamp", MAX_TIMESTAMP_BYTES)) {
    auto trusted = read_metadata(*local, "timestamp", "timestamp");
    if (trusted && check_threshold(*trusted, root_->keys, keys, "timestamp")) {
      timestamp_ = std::move(*trusted);
    }
  }
  auto bytes = fetch_metadata("timestamp", std::nullopt, MAX_TIMESTAMP_BYTES);
  if (!bytes) return not_there(bytes.failure()) ? no_signed_metadata() : bytes.failure();
  auto next = read_metadata(*bytes, "timestamp", "timestamp");
  if (!next) return next.failure();
  if (auto ok = check_threshold(*next, root_->keys, keys, "timestamp"); !ok) return ok;
  bool keep_trusted = false;
  if (timestamp_) {
    if (next->version < timestamp_->version) {
      return older_metadata("timestamp", next->version, timestamp_->version);
    }
    const std::uint64_t listed = next->meta.at("snapshot.json").version;
    const std::uint64_t trusted_listed = timestamp_->meta.at("snapshot.json").version;
    // The same version again is the one already trusted, whatever it says now.
    keep_trusted = next->version == timestamp_->version;
    if (!keep_trusted && listed < trusted_listed) {
      return listed_version_went_back("snapshot", listed, trusted_listed);
    }
  }
  if (!keep_trusted) timestamp_ = std::move(*next);
  if (timestamp_->expired_at(now_)) return expired_metadata("timestamp", timestamp_->expires);
  if (!keep_trusted) return save("timestamp", *bytes);
  return {};
}

Outcome Updater::load_snapshot() {
  const RoleKeys& keys = root_->roles.at("snapshot");
  const MetaFileInfo& listed = timestamp_->meta.at("snapshot.json");
  // The snapshot is final when it is the version the timestamp lists and not expired.
  const auto final_check = [&]() -> Outcome {
    if (snapshot_->expired_at(now_)) return expired_metadata("snapshot", snapshot_->expires);
    if (snapshot_->version != listed.version) {
      return unexpected_version("snapshot", snapshot_->version, listed.version);
    }
    return {};
  };
  // A trusted snapshot that still verifies is kept even when it is not the final one:
  // the new one is checked against the versions it lists.
  if (const auto local = read_trusted(dir_, "snapshot", MAX_SNAPSHOT_BYTES)) {
    auto trusted = read_metadata(*local, "snapshot", "snapshot");
    if (trusted && check_threshold(*trusted, root_->keys, keys, "snapshot")) {
      snapshot_ = std::move(*trusted);
      if (final_check()) return {};
    }
  }
  const std::uint64_t max_bytes = listed.length.value_or(MAX_SNAPSHOT_BYTES);
  const std::optional<std::uint64_t> version =
      root_->consistent_snapshot ? std::optional(listed.version) : std::nullopt;
  auto bytes = fetch_metadata("snapshot", version, max_bytes);
  if (!bytes) return bytes.failure();
  if (!matches_length_and_hashes(*bytes, listed.length, listed.hashes)) {
    return metadata_mismatch("snapshot", "timestamp");
  }
  auto next = read_metadata(*bytes, "snapshot", "snapshot");
  if (!next) return next.failure();
  if (auto ok = check_threshold(*next, root_->keys, keys, "snapshot"); !ok) return ok;
  if (snapshot_) {
    for (const auto& [name, info] : snapshot_->meta) {
      const auto now_listed = next->meta.find(name);
      if (now_listed == next->meta.end()) return role_dropped_from_snapshot(name);
      if (now_listed->second.version < info.version) {
        return listed_version_went_back(name, now_listed->second.version, info.version);
      }
    }
  }
  snapshot_ = std::move(*next);
  if (auto ok = final_check(); !ok) return ok;
  return save("snapshot", *bytes);
}

Result<Metadata> Updater::verify_targets(std::string_view bytes, const std::string& role,
                                         const std::map<std::string, PublicKey>& keys,
                                         const RoleKeys& role_keys) const {
  const auto listed = snapshot_->meta.find(role + ".json");
  if (listed == snapshot_->meta.end()) return role_not_in_snapshot(role);
  if (!matches_length_and_hashes(bytes, listed->second.length, listed->second.hashes)) {
    return metadata_mismatch(role, "snapshot");
  }
  auto metadata = read_metadata(bytes, "targets", role);
  if (!metadata) return metadata.failure();
  if (auto ok = check_threshold(*metadata, keys, role_keys, role); !ok) return ok.failure();
  if (metadata->version != listed->second.version) {
    return unexpected_version(role, metadata->version, listed->second.version);
  }
  if (metadata->expired_at(now_)) return expired_metadata(role, metadata->expires);
  return metadata;
}

Result<const Metadata*> Updater::load_targets(const std::string& role,
                                              const std::map<std::string, PublicKey>& keys,
                                              const RoleKeys& role_keys) {
  if (const auto read = targets_.find(role); read != targets_.end()) {
    if (auto ok = check_threshold(read->second, keys, role_keys, role); !ok) return ok.failure();
    return &read->second;
  }
  if (const auto local = read_trusted(dir_, role, MAX_TARGETS_BYTES)) {
    if (auto trusted = verify_targets(*local, role, keys, role_keys)) {
      return &targets_.insert_or_assign(role, std::move(*trusted)).first->second;
    }
  }
  const auto listed = snapshot_->meta.find(role + ".json");
  if (listed == snapshot_->meta.end()) return role_not_in_snapshot(role);
  const std::uint64_t max_bytes = listed->second.length.value_or(MAX_TARGETS_BYTES);
  const std::optional<std::uint64_t> version =
      root_->consistent_snapshot ? std::optional(listed->second.version) : std::nullopt;
  auto bytes = fetch_metadata(role, version, max_bytes);
  if (!bytes) return bytes.failure();
  auto metadata = verify_targets(*bytes, role, keys, role_keys);
  if (!metadata) return metadata.failure();
  if (auto saved = save(role, *bytes); !saved) return saved.failure();
  return &targets_.insert_or_assign(role, std::move(*metadata)).first->second;
}

Result<TargetInfo> Updater::find_target(std::string_view name) {
  if (!refreshed_) return refresh_needed();
  // Pre-order, depth first: a role's own targets, then the roles it delegates to in
  // their order; a terminating role that covers the name ends the search below it.
  struct Visit {
    std::string role;
    std::string delegator;  // empty for the top-level targets, which the root delegates
  };
  std::vector<Visit> to_visit{{"targets", ""}};
  std::vector<std::pair<std::string, std::string>> visited;
  while (!to_visit.empty()) {
    if (visited.size() > MAX_ROLES_SEARCHED)
      return too_many_roles_searched(name, MAX_ROLES_SEARCHED);
    Visit visit = std::move(to_visit.back());
    to_visit.pop_back();
    const std::pair<std::string, std::string> key{visit.role, visit.delegator};
    if (std::find(visited.begin(), visited.end(), key) != visited.end()) continue;

    Result<const Metadata*> targets = refresh_needed();
    if (visit.delegator.empty()) {
      targets = load_targets(visit.role, root_->keys, root_->roles.at("targets"));
    } else {
      // The delegator was read on this search path, and checked, before its children.
      const Metadata& delegator = targets_.at(visit.delegator);
      const auto& delegations = *delegator.delegations;
      const auto entry = std::find_if(delegations.roles.begin(), delegations.roles.end(),
                                      [&](const DelegatedRole& r) { return r.name == visit.role; });
      targets = load_targets(visit.role, delegations.keys, entry->keys);
    }
    if (!targets) return targets.failure();
    const Metadata& metadata = **targets;
    if (const auto found = metadata.targets.find(std::string(name));
        found != metadata.targets.end()) {
      return TargetInfo{found->first, found->second.length, found->second.hashes,
                        found->second.custom};
    }
    visited.push_back(key);
    if (!metadata.delegations) continue;
    std::vector<Visit> children;
    for (const auto& delegated : metadata.delegations->roles) {
      if (!role_covers_target(delegated, name)) continue;
      children.push_back({delegated.name, visit.role});
      if (delegated.terminating) {
        to_visit.clear();
        break;
      }
    }
    to_visit.insert(to_visit.end(), children.rbegin(), children.rend());
  }
  return target_not_listed(name);
}

Outcome Updater::check_target(const TargetInfo& target, std::string_view bytes) const {
  if (!matches_length_and_hashes(bytes, target.length, target.hashes))
    return target_mismatch(target.name);
  return {};
}

Result<std::string> Updater::download_target(const TargetInfo& target,
                                             std::string_view target_base_url) {
  if (!refreshed_) return refresh_needed();
  if (auto go_on = check_stop(); !go_on) return go_on.failure();
  if (target.hashes.empty()) return target_mismatch(target.name);
  std::string path = target.name;
  if (root_->consistent_snapshot) {
    // The file is served under one of its hashes before its name, in its own folder.
    const auto hash =
        target.hashes.contains("sha256") ? target.hashes.find("sha256") : target.hashes.begin();
    const std::size_t slash = path.rfind('/');
    const std::size_t name_at = slash == std::string::npos ? 0 : slash + 1;
    path.insert(name_at, hash->second + ".");
  }
  auto bytes = fetch_(std::string(target_base_url) + percent_encoded_path(path), target.length);
  if (!bytes) return bytes.failure();
  if (auto ok = check_target(target, *bytes); !ok) return ok.failure();
  return bytes;
}

}  // namespace ember::trust
