#include "play/run_play.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <stop_token>
#include <string>
#include <system_error>
#include <utility>

#include "files/download/download_files.h"
#include "files/download/free_space.h"
#include "files/list/fetch_manifest.h"
#include "files/verify/check_files.h"
#include "net/server_paths.h"
#include "net/sign_in.h"
#include "net/status_probe.h"
#include "play/carried_roots.h"
#include "play/download_figures.h"
#include "play/play_job.h"
#include "play/play_lock.h"
#include "play/signed_release.h"
#include "play/version.h"
#include "store/launcher_log.h"
#include "store/server_candidates.h"
#include "store/settings_saver.h"
#include "wine/launch_game.h"
#include "wine/provision_runtime.h"
#include "wine/unlisted_programs.h"
#include "wine/wine_prefix.h"

namespace ember {
namespace {

// Unlike the client's own no-answer sentence this one has no detail: several servers
// may have failed, each for its own reason.
constexpr const char* NO_SERVER_ANSWERED =
    "Cannot reach the server. Check your internet connection, or the server may be offline.";

constexpr const char* CHECKING_GAME_FILES = "Checking the game files...";
constexpr const char* STARTING_GAME = "Starting the game...";

// What the steps of one Play hand on to each other.
struct PlayContext {
  PlayContext(const PlayJob& play_job, Reporter play_reporter, std::filesystem::path data)
      : job(play_job),
        reporter(std::move(play_reporter)),
        data_dir(std::move(data)),
        setup(play_job.wine_setup ? *play_job.wine_setup : wine_setup_from_system()) {}

  const PlayJob& job;
  Reporter reporter;               // the job's, carrying the job's control
  std::filesystem::path data_dir;  // the folder that holds the game folder
  WineSetup setup;
  std::optional<ApiClient> client;
  std::string server_url;
  std::optional<LaunchInfo> launch;
  std::optional<Manifest> manifest;
  std::optional<Manifest> runtime_list;     // fetched early only when the lists are signed
  std::optional<std::string> trusted_root;  // the carried root for the chosen server
  EntryRefs missing;                        // into manifest's files
  const char* shown = nullptr;              // the sentence a step showed last
  std::optional<pid_t> game;                // the wrapper, once started

  // Shows a step's sentence unless a step before showed it already.
  void show(const char* sentence) {
    if (std::exchange(shown, sentence) != sentence) reporter.report(Phase::Busy{sentence});
  }
};

// One row of the table: the step's name as the log gives it, whether it has anything
// to do this time, how many entries it looks at (for the log), and the work.
struct PlayStep {
  const char* name;
  bool (*applies)(const PlayContext&);
  std::optional<std::uint64_t> (*listed)(const PlayContext&);
  Outcome (*run)(PlayContext&);
};

// The Play's stop as a request hears it: a request under way ends within a second of
// the window's close, whatever the server sends or leaves unsent.
StopRequested stop_of(const PlayContext& play) {
  return [reporter = play.reporter] { return !reporter.checkpoint(); };
}

// A launcher whose addresses a carried root names plays only from addresses a root
// names: a host that made the named address fail must not get an unsigned Play from the
// next one.
Failure refused_address(const std::string& url) {
  return Failure{ErrorCode::Refused,
                 "The launcher does not play from " + url +
                     ": the signed releases it carries do not name that address."};
}

// The first server whose status request succeeds. The probe may have chosen one
// already; then the list holds only that one and there is no fallback, unless no root
// names it where one names another address of the launcher: the probe met the named one
// down for a moment, and the named ones are tried instead. An address that no root
// names is then never asked at all.
Outcome choose_server(PlayContext& play) {
  auto roots = play.job.carried_roots ? Result<std::vector<CarriedRoot>>(*play.job.carried_roots)
                                      : carried_roots(executable_directory());
  // A root that is there but cannot be read names nothing, and nothing is sent (the
  // password least of all) before the player hears which file it is.
  if (!roots) return roots.failure();
  const std::vector<std::string>& candidates =
      play.job.candidates.empty() ? play.job.servers : play.job.candidates;
  const bool signed_only = roots_name_any(*roots, candidates);
  const bool chosen_is_named = roots_name_any(*roots, play.job.servers);
  const std::vector<std::string>& to_try =
      signed_only && !chosen_is_named ? candidates : play.job.servers;

  std::optional<Failure> refused;
  bool named_tried = false;
  for (const auto& url : to_try) {
    auto root = root_for_server(*roots, url);
    if (signed_only && !root) {
      refused = refused_address(url);
      log_line("signed release: " + refused->message);
      continue;
    }
    named_tried = true;
    if (fetch_status(make_client(url, play.job.client_options), stop_of(play))) {
      log_line("server: " + url);
      play.server_url = url;
      play.client = make_client(url, play.job.client_options);
      play.trusted_root = std::move(root);
      if (play.trusted_root) log_line("signed release: a root is carried for " + url);
      return {};
    }
  }
  // A named address that did not answer is the cause the player can act on.
  if (refused && !named_tried) return *refused;
  return Failure{ErrorCode::Unreachable, NO_SERVER_ANSWERED};
}

Outcome create_account(PlayContext& play) {
  return register_account(*play.client, play.job.username, play.job.email, play.job.password,
                          stop_of(play));
}

Outcome sign_in_step(PlayContext& play) {
  auto launch = sign_in(*play.client, play.job.username, play.job.password, stop_of(play));
  if (!launch) return launch.failure();
  play.launch = std::move(*launch);
  return {};
}

// Saved before any file work, so a later failure still remembers the player. The
// keyring's part goes on beside the pipeline: its prompt must not hold Play.
Outcome save_settings(PlayContext& play) {
  const PlayJob& job = play.job;
  SettingsSaver& saver = job.settings_saver ? *job.settings_saver : system_settings_saver();
  saver.save(job.username, job.password, job.remember, job.language);
  // The player is remembered even so; but an answer that says nowhere to play ends the
  // Play before a file, the runtime or the prefix (15 s of wineboot) is touched.
  return check_launch_info(*play.launch);
}

Outcome check_launcher_version(const Manifest& manifest, const std::string& server_url) {
  if (manifest.launcher_min.empty() || !version_less(LAUNCHER_VERSION, manifest.launcher_min))
    return {};
  const std::string where =
      manifest.launcher_url.empty() ? server_url + "/" : manifest.launcher_url;
  return Failure{ErrorCode::TooOld, "This launcher is too old. Download the new one from " + where};
}

Outcome take_game_list(PlayContext& play, const ListCheck& check) {
  auto manifest = fetch_manifest(*play.client, server_paths::GAME_LIST, GAME_FILES_LIST,
                                 FILES_PLACED_IN_GAME_FOLDER, check, stop_of(play));
  if (!manifest) return manifest.failure();
  if (auto gate = check_launcher_version(*manifest, play.server_url); !gate) return gate;
  play.manifest = std::move(*manifest);
  return {};
}

// With a carried root, both lists are fetched and checked against the signed release
// before anything is written: a runtime list that fails after the game's files were
// downloaded would leave them changed.
Outcome check_signed_release(PlayContext& play) {
  play.show(CHECKING_GAME_FILES);
  const auto folder = trust_folder(play.data_dir, *play.trusted_root);
  if (!folder) return folder.failure();
  auto release = SignedRelease::refresh(*play.client, *folder, *play.trusted_root, play.reporter);
  if (!release) return release.failure();
  std::optional<Failure> refused;
  const ListCheck check = [&](std::string_view path, std::string_view bytes) -> Outcome {
    auto checked = (*release)->check(path, bytes);
    if (!checked) refused = checked.failure();
    return checked;
  };
  if (auto game = take_game_list(play, check); !game) return game;
  if (auto go_on = play.reporter.checkpoint(); !go_on) return go_on;
  auto runtime = fetch_manifest(*play.client, server_paths::RUNTIME_LIST, RUNTIME_LIST_COPY, {},
                                check, stop_of(play));
  // The signed release's own sentence names what failed; the rest read as before.
  if (!runtime) return refused ? *refused : runtime_list_unavailable(runtime.failure());
  play.runtime_list = std::move(*runtime);
  return {};
}

Outcome fetch_game_list(PlayContext& play) {
  play.show(CHECKING_GAME_FILES);
  return take_game_list(play, {});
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

Outcome verify_game_files(PlayContext& play) {
  if (auto folder = create_game_folder(play.job.game_dir); !folder) return folder;
  auto missing = check_files(play.job.game_dir, play.manifest->files, play.reporter);
  if (!missing) return missing.failure();
  play.missing = std::move(*missing);
  return {};
}

Outcome download_game_files(PlayContext& play) {
  if (auto room = check_room_for_download(play.job.game_dir, play.missing, "the game files"); !room)
    return room;
  const DownloadFigures figures(play.missing.size());
  std::uint64_t received = 0;
  if (auto downloaded = download_files(*play.client, server_paths::GAME_FILES, play.job.game_dir,
                                       play.missing, play.reporter, {}, &received);
      !downloaded)
    return downloaded;
  figures.log("the game files", received);
  return {};
}

Outcome provide_runtime(PlayContext& play) {
  return provision_runtime(*play.client, play.job.game_dir, play.reporter, play.setup,
                           play.runtime_list ? &*play.runtime_list : nullptr);
}

// Only what the signed lists name runs: a program or library in the game folder that the
// game list does not name, and that the launcher did not place from the runtime list,
// is moved aside into the data folder before Wine can load it. Nothing is deleted.
Outcome set_aside_unlisted(PlayContext& play) {
  std::vector<std::string> placed;
  std::error_code ignored;
  // Provisioning leaves d3d9.dll in the download folder only while the runtime list
  // names it, and has just made the game folder's copy equal to it.
  if (std::filesystem::is_regular_file(play.setup.download_dir() / "d3d9.dll", ignored))
    placed.emplace_back("d3d9.dll");
  auto set_aside = set_aside_unlisted_programs(play.job.game_dir, play.manifest->files, placed,
                                               play.data_dir / "set-aside");
  if (!set_aside) return set_aside.failure();
  for (const auto& moved : set_aside->moved)
    log_line("unlisted program moved aside: " + moved + " -> " +
             (set_aside->folder / moved).string());
  return {};
}

// The screen has always said that the game is starting from the end of the runtime on,
// before a first set-up of the prefix says its own sentence; the log counts the set-up
// as a step of its own.
Outcome set_up_prefix(PlayContext& play) {
  play.show(STARTING_GAME);
  return prepare_prefix(play.job.game_dir, play.reporter, play.setup);
}

// Stopped once more inside, at the start itself, under the lock the window's close takes.
Outcome start_game(PlayContext& play) {
  play.show(STARTING_GAME);
  auto started = launch_game(play.job.game_dir, *play.launch, play.job.language, play.reporter,
                             play.setup, play.job.threads);
  if (!started) return started.failure();
  play.game = *started;
  return {};
}

bool always(const PlayContext&) { return true; }
bool creating_account(const PlayContext& play) { return play.job.create_account; }
bool files_missing(const PlayContext& play) { return !play.missing.empty(); }
bool prefix_unready(const PlayContext& play) { return !prefix_is_ready(play.setup); }
bool signed_release(const PlayContext& play) { return play.trusted_root.has_value(); }
bool unsigned_lists(const PlayContext& play) { return !signed_release(play); }

std::optional<std::uint64_t> nothing_listed(const PlayContext&) { return std::nullopt; }
std::optional<std::uint64_t> game_files_listed(const PlayContext& play) {
  return play.manifest->files.size();
}

// One press of Play, in order. Each step begins only after the control's checkpoint,
// and its start is marked for the log.
constexpr PlayStep PLAY_STEPS[] = {
    {"choosing the server", always, nothing_listed, choose_server},
    {"Creating your account...", creating_account, nothing_listed, create_account},
    {"Signing in...", always, nothing_listed, sign_in_step},
    {"saving the settings", always, nothing_listed, save_settings},
    {"checking the signed release", signed_release, nothing_listed, check_signed_release},
    {CHECKING_GAME_FILES, unsigned_lists, nothing_listed, fetch_game_list},
    {"verifying files", always, game_files_listed, verify_game_files},
    {"downloading files", files_missing, nothing_listed, download_game_files},
    {CHECKING_RUNTIME, always, nothing_listed, provide_runtime},
    {"setting aside unlisted programs", always, nothing_listed, set_aside_unlisted},
    {SETTING_UP_PREFIX, prefix_unready, nothing_listed, set_up_prefix},
    {STARTING_GAME, always, nothing_listed, start_game},
};

Outcome play(PlayContext& context) {
  for (const PlayStep& step : PLAY_STEPS) {
    if (auto go_on = context.reporter.checkpoint(); !go_on) return go_on;
    if (!step.applies(context)) continue;
    context.reporter.begin_step(step.name, step.listed(context));
    if (auto done = step.run(context); !done) return done;
  }
  return {};
}

}  // namespace

void run_play(const PlayJob& job) {
  Reporter reporter = job.reporter;
  if (job.control) reporter.control = job.control;
  // The data folder is the one that holds the game folder (and the runtime and prefix).
  std::filesystem::path data_dir = job.game_dir.parent_path();
  if (data_dir.empty()) data_dir = ".";
  const Result<UniqueFd> lock = take_play_lock(data_dir);
  Outcome outcome = lock ? Outcome() : Outcome(lock.failure());
  if (lock) {
    PlayContext context(job, reporter, data_dir);
    outcome = play(context);
  }
  // A closed window reads nothing more: a stopped Play ends quietly.
  if (!reporter.checkpoint()) return;
  reporter.report(outcome ? Phase(Phase::Started{}) : Phase(Phase::Failed{outcome.error()}));
}

void start_play(PlayJob job) {
  // Without a thread nothing ran: the window hears so rather than waiting on a Play
  // that never began.
  const Reporter reporter = job.reporter;
  ThreadOwner* owner = job.threads;
  const bool started = owner && owner->start([job = std::move(job)](const std::stop_token& token) {
    // The owner's stop (the launcher closing) stops this Play as the window's does.
    const std::stop_callback stop_play(token, [&job] {
      if (job.control) job.control->request_stop();
    });
    run_play(job);
  });
  if (!started)
    reporter.report(Phase::Failed{"Play could not start: the system gave the launcher no thread."});
}

}  // namespace ember
