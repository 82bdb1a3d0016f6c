#include "wine/provision_runtime.h"

#include <algorithm>
#include <optional>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "base/process.h"
#include "base/system_error_text.h"
#include "base/text.h"
#include "base/time_limit_text.h"
#include "files/download/download_files.h"
#include "files/list/fetch_manifest.h"
#include "files/list/safe_join.h"
#include "files/verify/check_files.h"
#include "files/verify/sha256.h"
#include "net/server_paths.h"
#include "wine/archive_name.h"
#include "wine/counting_reader.h"
#include "wine/installed_archives.h"
#include "wine/repair_record.h"
#include "wine/runtime_space.h"
#include "wine/unpack_runtime_archive.h"
#include "wine/wine_environment.h"

namespace ember {

namespace fs = std::filesystem;

namespace {

fs::path installed_record(const WineSetup& setup) { return setup.runtime / "installed.json"; }

bool counts_as_installed(const FileEntry& entry, const std::string& name,
                         const InstalledArchives& record, const WineSetup& setup) {
  // The folder must hold this very archive: another one unpacked over it since (an
  // older Wine the list moves back to, say) does not count.
  auto found = record.find(name);
  if (found == record.end() || found->second.path != entry.path ||
      !digest_matches(found->second.sha256, entry.sha256))
    return false;
  // Any archive is judged by the same file: one that has no bin/wine is simply
  // unpacked again each time.
  std::error_code ignored;
  return fs::exists(setup.runtime / name / "bin" / "wine", ignored);
}

struct SizeAndDigest {
  std::uint64_t size = 0;
  std::string digest;
  bool operator==(const SizeAndDigest&) const = default;
};

// Nothing when the file cannot be read; absent equals absent.
std::optional<SizeAndDigest> size_and_digest(const fs::path& file) {
  std::error_code error;
  auto size = fs::file_size(file, error);
  if (error) return std::nullopt;
  auto digest = sha256_file(file);
  if (!digest) return std::nullopt;
  return SizeAndDigest{size, *digest};
}

Outcome unpack_pending_archive(const FileEntry& entry, const std::string& name,
                               InstalledArchives& record, const Reporter& reporter,
                               const WineSetup& setup) {
  // The name becomes a folder under the runtime that is removed before the move into
  // place: an empty name, "." or ".." would wipe out the runtime or the whole data
  // folder, so such an entry is refused before anything is touched.
  if (!is_usable_archive_name(name))
    return Failure{
        ErrorCode::Damaged,
        "The Linux runtime list holds an archive without a usable name (" + entry.path + ")."};
  auto archive = safe_join(setup.download_dir(), entry.path);
  if (!archive)
    return Failure{ErrorCode::Damaged,
                   "The Linux runtime list holds an unusable name (" + entry.path + ")."};
  if (auto room = check_room_to_unpack(*archive, setup); !room) return room;

  if (auto unpacked = unpack_runtime_archive(*archive, setup.runtime / name, reporter); !unpacked)
    return unpacked;

  record[name] = InstalledArchive{entry.path, entry.sha256};
  if (auto saved = save_installed_archives(installed_record(setup), record); !saved) return saved;
  std::error_code ignored;
  fs::remove(*archive, ignored);
  return {};
}

// Verifies, downloads and unpacks what the list holds and the record does not count as
// installed. `trusted_wine` receives the list paths of the archives that provide the
// wine program and were skipped as installed: only the record vouches for them.
Outcome install_pending(const ApiClient& client, const Manifest& list, const Reporter& reporter,
                        const WineSetup& setup, std::vector<std::string>& trusted_wine) {
  InstalledArchives record = load_installed_archives(installed_record(setup));

  std::vector<FileEntry> pending;
  for (const auto& entry : list.files) {
    auto name = runtime_archive_name(entry.path);
    if (name && counts_as_installed(entry, *name, record, setup)) {
      // The archive named "wine" is the one that holds <runtime>/wine/bin/wine.
      if (*name == "wine") trusted_wine.push_back(entry.path);
      continue;
    }
    pending.push_back(entry);
  }

  const fs::path download_dir = setup.download_dir();
  if (auto go_on = reporter.checkpoint(); !go_on) return go_on;
  auto missing = check_files(download_dir, pending, reporter);
  if (!missing) return missing.failure();
  if (auto go_on = reporter.checkpoint(); !go_on) return go_on;
  if (auto room = check_room_for_runtime(setup, pending, *missing); !room) return room;
  if (!missing->empty()) {
    reporter.begin_step("downloading the Windows runtime");
    if (auto downloaded =
            download_files(client, server_paths::RUNTIME_FILES, download_dir, *missing, reporter);
        !downloaded)
      return downloaded;
  }

  bool unpacking = false;
  for (const auto& entry : pending) {
    auto name = runtime_archive_name(entry.path);
    if (!name) continue;
    if (auto go_on = reporter.checkpoint(); !go_on) return go_on;
    // Every archive's unpack is one step in the log, however many there are.
    if (!std::exchange(unpacking, true)) reporter.begin_step(UNPACKING_RUNTIME);
    if (auto unpacked = unpack_pending_archive(entry, *name, record, reporter, setup); !unpacked)
      return unpacked;
  }
  return {};
}

// DXVK's library and its configuration reach the game only as plain files of the list:
// a copy that an earlier list (or anything else) left in the download folder while this
// list names none goes, so nothing the publisher no longer lists is placed or read.
Outcome forget_unlisted_dxvk_files(const Manifest& list, const WineSetup& setup) {
  for (const char* name : {"d3d9.dll", "dxvk.conf"}) {
    const bool listed = std::any_of(list.files.begin(), list.files.end(),
                                    [name](const FileEntry& entry) { return entry.path == name; });
    if (listed) continue;
    std::error_code error;
    fs::remove(setup.download_dir() / name, error);
    if (error)
      return system_failure("cannot remove " + (setup.download_dir() / name).string(), error);
  }
  return {};
}

}  // namespace

Outcome check_wine_starts(const WineSetup& setup) {
  Command version;
  version.program = setup.wine_program();
  version.args = {"--version"};
  version.environment = setup.environment;
  remove_private_variables(version.environment);
  version.in = Stdio::null();
  version.out = version.err = Stdio::capture();
  auto finished = run_to_end_within(version, setup.limits.version);
  if (!finished) return system_failure("cannot run " + version.program.string(), finished.error());
  if (finished->timed_out)
    return Failure{ErrorCode::ProgramFailed,
                   "Wine does not start on this system (wine --version did not finish within " +
                       describe_time_limit(setup.limits.version) + ")."};

  const std::string out = text::to_valid_utf8(finished->out);
  if (finished->status.success() && out.size() > 4 && out.starts_with("wine-")) return {};
  return Failure{ErrorCode::ProgramFailed,
                 "Wine does not start on this system (" +
                     std::string(text::trim_white_space(text::to_valid_utf8(finished->err))) +
                     ")."};
}

Outcome place_d3d9(const fs::path& game_dir, const WineSetup& setup) {
  const fs::path source = setup.download_dir() / "d3d9.dll";
  std::error_code error;
  if (!fs::exists(source, error)) return {};
  const fs::path target = game_dir / "d3d9.dll";

  // Sizes first: a file of another size is replaced without reading either one.
  auto source_size = fs::file_size(source, error);
  bool source_sized = !error;
  auto target_size = fs::file_size(target, error);
  bool target_sized = !error;
  bool equal = source_sized == target_sized && (!source_sized || source_size == target_size);
  if (equal) equal = size_and_digest(source) == size_and_digest(target);
  if (equal) return {};

  // Copied beside the target and renamed over it: a game still running from this
  // folder keeps the library it mapped instead of seeing it rewritten under it, and a
  // crash never leaves half a library under the real name.
  const auto copy_failure = [](const std::error_code& cause) {
    return system_failure("cannot copy d3d9.dll into the game folder", cause);
  };
  const fs::perms permissions = fs::status(source, error).permissions();
  if (error) return copy_failure(error);
  const fs::path side = target.string() + ".tmp";
  std::error_code ignored;
  fs::remove(side, ignored);
  fs::copy_file(source, side, error);
  if (!error) fs::permissions(side, permissions, error);
  if (!error) fs::rename(side, target, error);
  if (error) {
    fs::remove(side, ignored);
    return copy_failure(error);
  }
  return {};
}

Failure runtime_list_unavailable(const Failure& failure) {
  return failure.reworded("The Linux runtime list is not available: " + failure.message);
}

Outcome provision_runtime(const ApiClient& client, const fs::path& game_dir,
                          const Reporter& reporter, const WineSetup& setup,
                          const Manifest* fetched_list) {
  const fs::path download_dir = setup.download_dir();
  std::error_code error;
  fs::create_directories(download_dir, error);
  if (error) return system_failure("cannot create " + download_dir.string(), error);

  reporter.report(Phase::Busy{CHECKING_RUNTIME});

  Result<Manifest> list =
      fetched_list ? Result<Manifest>(*fetched_list)
                   : fetch_manifest(client, server_paths::RUNTIME_LIST, RUNTIME_LIST_COPY, {}, {},
                                    [&reporter] { return !reporter.checkpoint(); });
  if (!list) return runtime_list_unavailable(list.failure());

  if (auto forgotten = forget_unlisted_dxvk_files(*list, setup); !forgotten) return forgotten;

  std::vector<std::string> trusted_wine;
  if (auto installed = install_pending(client, *list, reporter, setup, trusted_wine); !installed)
    return installed;

  if (auto go_on = reporter.checkpoint(); !go_on) return go_on;
  reporter.begin_step("checking Wine");
  auto started = check_wine_starts(setup);
  if (!started && !trusted_wine.empty() && reporter.checkpoint()) {
    // The record vouched for a Wine that does not start: its files were damaged after
    // the unpack (a crash before they reached the disk, a failing disk, a hand). With
    // its entry gone, the archive is fetched and unpacked once more; but only once per
    // archive until a start succeeds, since the cause may not be damage at all.
    const std::string repair = repair_key(*list, trusted_wine);
    if (repair_was_tried(setup, repair)) return started;
    if (auto noted = note_repair(setup, repair); !noted) return noted;
    InstalledArchives record = load_installed_archives(installed_record(setup));
    for (const auto& path : trusted_wine) {
      if (const auto name = runtime_archive_name(path)) record.erase(*name);
    }
    if (auto saved = save_installed_archives(installed_record(setup), record); !saved) return saved;
    reporter.begin_step("repairing the Windows runtime");
    std::vector<std::string> ignored;
    if (auto repaired = install_pending(client, *list, reporter, setup, ignored); !repaired)
      return repaired;
    reporter.begin_step("checking Wine");
    started = check_wine_starts(setup);
  }
  if (!started) return started;
  forget_repairs(setup);
  if (auto go_on = reporter.checkpoint(); !go_on) return go_on;
  reporter.begin_step("placing d3d9.dll");
  return place_d3d9(game_dir, setup);
}

}  // namespace ember
