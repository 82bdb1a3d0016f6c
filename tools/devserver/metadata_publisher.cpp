/*
 * Keeps a signed release in memory and signs it again only when needed. Both file and write_tree
 * take the mutex and call bring_up_to_date, which rereads the root chain and decides, role by
 * role, whether to sign again. Signing runs in a fixed order (targets, then snapshot, then
 * timestamp), because each role signs over the version and bytes of the role before it. The signed
 * texts live in files_, keyed by their published names, and the three version counters go to
 * signed-versions.json. open restores only those counters, not the texts or expiries, so the first
 * request after a start signs all three roles, one version past the stored ones.
 */
#include "metadata_publisher.h"

#include "atomic_file.h"
#include "root_chain.h"

namespace ember::devserver {
namespace {

constexpr const char* TIMESTAMP_FILE = "timestamp.json";

// For example, versioned(7, "snapshot") gives "7.snapshot.json"; root files have the same shape,
// such as "3.root.json".
std::string versioned(std::uint64_t version, const char* role) {
  return std::to_string(version) + "." + role + ".json";
}

// Signed again once less than half of its life is left.
bool half_spent(Clock::time_point expires, std::chrono::seconds lifetime, Clock::time_point now) {
  // With a 24-hour lifetime and the expiry 10 hours away, now + 12h reaches it and the role is
  // signed again; with the expiry 13 hours away it is not. An expiry still at the clock's epoch,
  // as before any signing, always counts as spent.
  return now + lifetime / 2 >= expires;
}

std::uint64_t version_in(const nlohmann::json& state, const char* role) {
  auto found = state.find(role);
  // A role that is missing, or not an unsigned number, counts as version 0, so its next signing is
  // version 1.
  return found != state.end() && found->is_number_unsigned() ? found->get<std::uint64_t>() : 0;
}

}  // namespace

MetadataPublisher::MetadataPublisher(std::filesystem::path keys_dir,
                                     std::filesystem::path state_file, ReleaseKeys keys,
                                     Lifetimes lifetimes)
    : keys_dir_(std::move(keys_dir)),
      state_file_(std::move(state_file)),
      keys_(std::move(keys)),
      lifetimes_(lifetimes) {}

Result<std::unique_ptr<MetadataPublisher>> MetadataPublisher::open(
    const std::filesystem::path& keys_dir, const std::filesystem::path& state_dir,
    Lifetimes lifetimes) {
  auto keys = open_release_keys(keys_dir);
  if (!keys) return keys.failure();
  std::error_code made;
  std::filesystem::create_directories(state_dir, made);
  if (made)
    return Failure::of_system(made, "cannot create " + state_dir.string() + ": " + made.message());
  // The first root is there from the start: a publisher hands it to launchers before
  // anything asks the server.
  if (auto chain = open_root_chain(keys_dir, Clock::now()); !chain) return chain.failure();
  std::unique_ptr<MetadataPublisher> publisher(new MetadataPublisher(
      keys_dir, state_dir / "signed-versions.json", std::move(*keys), lifetimes));
  std::error_code error;
  if (std::filesystem::exists(publisher->state_file_, error)) {
    auto text = read_whole_file(publisher->state_file_);
    if (!text) return text.failure();
    // Parsed without exceptions: text that is not JSON gives a discarded value, which is not an
    // object, so the file is reported as damaged.
    auto state = nlohmann::json::parse(*text, nullptr, false);
    if (!state.is_object())
      return Failure{ErrorCode::Damaged, publisher->state_file_.string() + " cannot be read"};
    // What was signed before this start is not in memory: everything is signed again,
    // one version up from there.
    publisher->targets_version_ = version_in(state, "targets");
    publisher->snapshot_version_ = version_in(state, "snapshot");
    publisher->timestamp_version_ = version_in(state, "timestamp");
  }
  return publisher;
}

Outcome MetadataPublisher::save_versions() const {
  // All three counters are written together, for example {"targets": 5, "snapshot": 9,
  // "timestamp": 40}, indented by two with a line feed at the end, and the write is atomic.
  const nlohmann::json state = {{"targets", targets_version_},
                                {"snapshot", snapshot_version_},
                                {"timestamp", timestamp_version_}};
  return write_file_atomically(state_file_, state.dump(2) + "\n");
}

Outcome MetadataPublisher::sign_targets(const Targets& targets, Clock::time_point now) {
  const std::uint64_t version = targets_version_ + 1;
  targets_expires_ = now + lifetimes_.targets;
  auto document =
      sign_metadata(targets_signed(version, targets_expires_, targets), {&keys_.targets});
  if (!document) return document.failure();
  // Only the previous release stays beside the new one.
  files_.erase(versioned(targets_version_ - 1, "targets"));
  // With the targets at 4, signing 5 has just erased 3.targets.json, so 4 and 5 remain.
  files_[versioned(version, "targets")] = metadata_text(*document);
  targets_version_ = version;
  // Recorded only after the signing succeeds; a failed signing leaves signed_targets_ as it was,
  // so a changed list is still seen as changed on the next call.
  signed_targets_ = targets;
  return {};
}

Outcome MetadataPublisher::sign_snapshot(Clock::time_point now) {
  const std::uint64_t version = snapshot_version_ + 1;
  snapshot_expires_ = now + lifetimes_.snapshot;
  // Needs the current targets file in files_. The first bring_up_to_date always signs targets,
  // because signed_targets_ starts empty, so the name is there by the time a snapshot is signed.
  auto document = sign_metadata(snapshot_signed(version, snapshot_expires_, targets_version_,
                                                files_.at(versioned(targets_version_, "targets"))),
                                {&keys_.snapshot});
  if (!document) return document.failure();
  files_.erase(versioned(snapshot_version_ - 1, "snapshot"));
  files_[versioned(version, "snapshot")] = metadata_text(*document);
  snapshot_version_ = version;
  return {};
}

Outcome MetadataPublisher::sign_timestamp(Clock::time_point now) {
  const std::uint64_t version = timestamp_version_ + 1;
  timestamp_expires_ = now + lifetimes_.timestamp;
  auto document =
      sign_metadata(timestamp_signed(version, timestamp_expires_, snapshot_version_,
                                     files_.at(versioned(snapshot_version_, "snapshot"))),
                    {&keys_.timestamp});
  if (!document) return document.failure();
  // The timestamp has one fixed name, so the new text replaces the old one instead of sitting
  // beside it.
  files_[TIMESTAMP_FILE] = metadata_text(*document);
  timestamp_version_ = version;
  return {};
}

Outcome MetadataPublisher::bring_up_to_date(const Targets& targets, Clock::time_point now) {
  // Read each time: a rotation made while the server runs is published at once.
  auto roots = read_root_chain(keys_dir_);
  if (!roots) return roots.failure();
  roots_ = std::move(*roots);

  // An empty signed_targets_ never equals a list, so the first call after a start signs targets,
  // and with them the snapshot and the timestamp.
  const bool new_targets =
      signed_targets_ != targets || half_spent(targets_expires_, lifetimes_.targets, now);
  const bool new_snapshot = new_targets || half_spent(snapshot_expires_, lifetimes_.snapshot, now);
  // Each role cascades into the next: new targets force a new snapshot, which forces a new
  // timestamp, since each signs over the version and bytes of the one below.
  const bool new_timestamp =
      new_snapshot || half_spent(timestamp_expires_, lifetimes_.timestamp, now);
  if (new_targets)
    if (auto signed_now = sign_targets(targets, now); !signed_now) return signed_now;
  if (new_snapshot)
    if (auto signed_now = sign_snapshot(now); !signed_now) return signed_now;
  if (new_timestamp) {
    if (auto signed_now = sign_timestamp(now); !signed_now) return signed_now;
    // The versions are saved only when something was signed. Any signing implies a new timestamp,
    // so this one save covers every change.
    return save_versions();
  }
  return {};
}

std::optional<std::string> MetadataPublisher::root_file(std::string_view name) const {
  for (const auto& [version, text] : roots_) {
    if (name == versioned(version, "root")) return text;
  }
  return std::nullopt;
}

Result<std::optional<std::string>> MetadataPublisher::file(std::string_view name,
                                                           const TargetsSource& targets,
                                                           Clock::time_point now) {
  std::lock_guard lock(mutex_);
  // Root files never start a signing or a scan of the lists.
  if (name.ends_with(".root.json")) {
    // Read each time: a rotation made while the server runs is published at once.
    auto roots = read_root_chain(keys_dir_);
    if (!roots) return roots.failure();
    roots_ = std::move(*roots);
    return root_file(name);
  }
  // A versioned file never changes once signed; only the timestamp follows the lists.
  if (name != TIMESTAMP_FILE) {
    if (auto found = files_.find(std::string(name)); found != files_.end())
      return std::optional<std::string>(found->second);
  }
  // Reached for timestamp.json and for any name not yet in files_. An unknown name still costs a
  // call to `targets` before it is answered as nothing.
  auto lists = targets();
  if (!lists) return lists.failure();
  if (auto current = bring_up_to_date(*lists, now); !current) return current.failure();
  auto found = files_.find(std::string(name));
  // A name that is still unpublished after signing gets an empty optional, not a failure.
  if (found == files_.end()) return std::optional<std::string>();
  return std::optional<std::string>(found->second);
}

Result<std::optional<std::string>> MetadataPublisher::file(std::string_view name,
                                                           const Targets& targets,
                                                           Clock::time_point now) {
  // The lambda holds `targets` by reference and is called only within this call, while the map
  // still exists.
  return file(
      name, [&targets]() -> Result<Targets> { return targets; }, now);
}

Outcome MetadataPublisher::write_tree(const std::filesystem::path& out_dir, const Targets& targets,
                                      Clock::time_point now) {
  std::lock_guard lock(mutex_);
  if (auto current = bring_up_to_date(targets, now); !current) return current;
  std::error_code error;
  std::filesystem::create_directories(out_dir, error);
  if (error)
    return Failure::of_system(error, "cannot create " + out_dir.string() + ": " + error.message());
  // Roots go out first and timestamp.json goes out last, so every file that a snapshot or
  // timestamp names is on disk before the file that names it.
  for (const auto& [version, text] : roots_) {
    if (auto written = write_public_file(out_dir / versioned(version, "root"), text); !written)
      return written;
  }
  for (const auto& [name, text] : files_) {
    // Skipped here, whatever its place in the map's order, and written after the loop.
    if (name == TIMESTAMP_FILE) continue;
    if (auto written = write_public_file(out_dir / name, text); !written) return written;
  }
  return write_public_file(out_dir / TIMESTAMP_FILE, files_.at(TIMESTAMP_FILE));
}

}  // namespace ember::devserver
