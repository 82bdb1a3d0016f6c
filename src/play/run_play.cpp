#include "play/run_play.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <utility>

#include "base/detached_thread.h"
#include "files/download/download_files.h"
#include "files/download/free_space.h"
#include "files/list/fetch_manifest.h"
#include "files/verify/check_files.h"
#include "net/server_paths.h"
#include "net/sign_in.h"
#include "net/status_probe.h"
#include "play/download_figures.h"
#include "play/play_job.h"
#include "play/play_lock.h"
#include "play/version.h"
#include "store/launcher_log.h"
#include "store/settings_saver.h"
#include "wine/launch_game.h"
#include "wine/provision_runtime.h"

namespace ember {
namespace {

// Unlike the client's own no-answer sentence this one has no detail: several servers
// may have failed, each for its own reason.
constexpr const char* NO_SERVER_ANSWERED =
    "Cannot reach the server. Check your internet connection, or the server may be offline.";

// The first server whose status request succeeds. The probe may have chosen one
// already; then the list holds only that one and there is no fallback.
std::optional<std::string> choose_server(const PlayJob& job) {
  for (const auto& url : job.servers) {
    if (fetch_status(make_client(url, job.client_options))) return url;
  }
  return std::nullopt;
}

Outcome check_launcher_version(const Manifest& manifest, const std::string& server_url) {
  if (manifest.launcher_min.empty() || !version_less(LAUNCHER_VERSION, manifest.launcher_min))
    return {};
  const std::string where =
      manifest.launcher_url.empty() ? server_url + "/" : manifest.launcher_url;
  return Failure{ErrorCode::TooOld, "This launcher is too old. Download the new one from " + where};
}

Outcome create_game_folder(const std::filesystem::path& game_dir) {
  std::error_code error;
  std::filesystem::create_directories(game_dir, error);
  // create_directories reports nothing when the path already exists as a file.
  if (!error && !std::filesystem::is_directory(game_dir, error) && !error)
    error = std::make_error_code(std::errc::not_a_directory);
  if (error)
    return Failure::of_system(
        error, "cannot create the game folder " + game_dir.string() + ": " + error.message());
  return {};
}

Outcome play(const PlayJob& job) {
  const Reporter& reporter = job.reporter;
  if (auto go_on = unless_stopped(reporter); !go_on) return go_on;
  const auto server_url = choose_server(job);
  if (!server_url) return Failure{ErrorCode::Unreachable, NO_SERVER_ANSWERED};
  log_line("server: " + *server_url);
  const ApiClient client = make_client(*server_url, job.client_options);

  if (auto go_on = unless_stopped(reporter); !go_on) return go_on;
  if (job.create_account) {
    if (auto created = register_account(client, job.username, job.email, job.password); !created)
      return created;
  }
  if (auto go_on = unless_stopped(reporter); !go_on) return go_on;
  auto launch = sign_in(client, job.username, job.password);
  if (!launch) return launch.failure();
  if (auto go_on = unless_stopped(reporter); !go_on) return go_on;

  // Saved before any file work, so a later failure still remembers the player. The
  // keyring's part goes on beside the pipeline: its prompt must not hold Play.
  SettingsSaver& saver = job.settings_saver ? *job.settings_saver : system_settings_saver();
  saver.save(job.username, job.password, job.remember, job.language);

  if (auto go_on = unless_stopped(reporter); !go_on) return go_on;
  reporter.report(Phase::Busy{"Checking the game files..."});
  auto manifest =
      fetch_manifest(client, server_paths::GAME_LIST, GAME_FILES_LIST, FILES_PLACED_IN_GAME_FOLDER);
  if (!manifest) return manifest.failure();
  if (auto gate = check_launcher_version(*manifest, *server_url); !gate) return gate;
  if (auto go_on = unless_stopped(reporter); !go_on) return go_on;
  if (auto folder = create_game_folder(job.game_dir); !folder) return folder;

  auto missing = check_files(job.game_dir, manifest->files, reporter);
  if (!missing) return missing.failure();
  if (auto go_on = unless_stopped(reporter); !go_on) return go_on;
  if (auto room = check_room_for_download(job.game_dir, *missing, "the game files"); !room)
    return room;
  if (!missing->empty()) {
    const DownloadFigures figures(missing->size());
    std::uint64_t received = 0;
    if (auto downloaded = download_files(client, server_paths::GAME_FILES, job.game_dir, *missing,
                                         reporter, {}, &received);
        !downloaded)
      return downloaded;
    figures.log("the game files", received);
  }

  const StatusCallback report_status = [reporter](const std::string& text) {
    reporter.report(Phase::Busy{text});
  };
  const WineSetup setup = job.wine_setup ? *job.wine_setup : wine_setup_from_system();
  if (auto go_on = unless_stopped(reporter); !go_on) return go_on;
  if (auto runtime = provision_runtime(client, job.game_dir, reporter, report_status, setup);
      !runtime)
    return runtime;

  if (auto go_on = unless_stopped(reporter); !go_on) return go_on;
  reporter.report(Phase::Busy{"Starting the game..."});
  // Checked once more inside: wineboot ends with a stop, and the game starts under the
  // stop's own lock.
  return launch_game(job.game_dir, *launch, job.language, report_status, setup, reporter);
}

}  // namespace

void run_play(const PlayJob& job) {
  // The data folder is the one that holds the game folder (and the runtime and prefix).
  std::filesystem::path data_dir = job.game_dir.parent_path();
  if (data_dir.empty()) data_dir = ".";
  const Result<UniqueFd> lock = take_play_lock(data_dir);
  const Outcome outcome = lock ? play(job) : Outcome(lock.failure());
  // A closed window reads nothing more: a stopped Play ends quietly.
  if (job.reporter.stop_requested()) return;
  job.reporter.report(outcome ? Phase(Phase::Started{}) : Phase(Phase::Failed{outcome.error()}));
}

void start_play(PlayJob job) {
  // Without a thread nothing ran: the window hears so rather than waiting on a Play
  // that never began.
  const Reporter reporter = job.reporter;
  if (!start_detached_thread([job = std::move(job)] { run_play(job); }))
    reporter.report(Phase::Failed{"Play could not start: the system gave the launcher no thread."});
}

}  // namespace ember
