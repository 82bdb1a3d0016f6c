#pragma once
// The signed release a server publishes under its metadata folder: the root chain of
// its signing folder, and targets, snapshot and timestamp metadata signed over the
// lists it serves now. Targets are re-signed when a list changes, and any role whose
// metadata has used up half its life is signed again, so a server left running keeps
// a fresh timestamp. Versions only ever grow, across restarts too: they are kept in
// the server's data folder.

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "signed_metadata.h"

namespace ember::devserver {

// Target name (a list's server path without its leading "/") -> the list's bytes.
using Targets = std::map<std::string, std::string>;
// The lists as published now, made when the publisher needs them.
using TargetsSource = std::function<Result<Targets>()>;

struct Lifetimes {
  std::chrono::seconds targets{std::chrono::hours(24 * 90)};
  std::chrono::seconds snapshot{std::chrono::hours(24 * 90)};
  std::chrono::seconds timestamp{std::chrono::hours(24)};
};

class MetadataPublisher {
 public:
  // `keys_dir` holds the keys and the root chain (made on first use); the root key is
  // needed only then. The versions signed last are kept in `state_dir`.
  static Result<std::unique_ptr<MetadataPublisher>> open(const std::filesystem::path& keys_dir,
                                                         const std::filesystem::path& state_dir,
                                                         Lifetimes lifetimes = {});

  // The file `name` of the metadata folder ("3.root.json", "timestamp.json",
  // "7.snapshot.json", ...); nothing for a name that is not published. Before
  // timestamp.json (or a file not signed yet) is answered, what `targets` give and the
  // clock call for is signed; a root or a versioned file already signed is answered as
  // it is, without asking for the lists, which costs a scan of the published folders.
  Result<std::optional<std::string>> file(std::string_view name, const TargetsSource& targets,
                                          Clock::time_point now);
  Result<std::optional<std::string>> file(std::string_view name, const Targets& targets,
                                          Clock::time_point now);

  // Signs what `targets` call for and writes every published file into `out_dir`,
  // timestamp.json last, so a static server never names metadata not yet in place;
  // like any file of a static site, each is readable by everyone.
  Outcome write_tree(const std::filesystem::path& out_dir, const Targets& targets,
                     Clock::time_point now);

 private:
  MetadataPublisher(std::filesystem::path keys_dir, std::filesystem::path state_file,
                    ReleaseKeys keys, Lifetimes lifetimes);
  Outcome bring_up_to_date(const Targets& targets, Clock::time_point now);
  Outcome sign_targets(const Targets& targets, Clock::time_point now);
  Outcome sign_snapshot(Clock::time_point now);
  Outcome sign_timestamp(Clock::time_point now);
  Outcome save_versions() const;
  std::optional<std::string> root_file(std::string_view name) const;

  std::filesystem::path keys_dir_;
  std::filesystem::path state_file_;
  ReleaseKeys keys_;
  Lifetimes lifetimes_;
  std::mutex mutex_;
  std::map<std::uint64_t, std::string> roots_;
  std::optional<Targets> signed_targets_;  // what the current targets metadata lists
  std::uint64_t targets_version_ = 0;
  std::uint64_t snapshot_version_ = 0;
  std::uint64_t timestamp_version_ = 0;
  Clock::time_point targets_expires_;
  Clock::time_point snapshot_expires_;
  Clock::time_point timestamp_expires_;
  // The versioned files of the current and the previous release (a launcher that read
  // the timestamp just before a change still finds what it names), and timestamp.json.
  std::map<std::string, std::string> files_;
};

}  // namespace ember::devserver
