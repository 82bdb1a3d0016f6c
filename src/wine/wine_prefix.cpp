#include "wine/wine_prefix.h"

#include <unistd.h>

#include <algorithm>
#include <system_error>

#include "base/ascii_case.h"
#include "base/flush_to_disk.h"
#include "base/process.h"
#include "base/small_file.h"
#include "base/system_error_text.h"
#include "base/text.h"
#include "base/time_limit_text.h"
#include "wine/remove_tree.h"
#include "wine/stoppable_run.h"
#include "wine/wine_environment.h"

namespace ember {

namespace fs = std::filesystem;

namespace {

bool exists_following_links(const fs::path& path) {
  std::error_code ignored;
  return fs::exists(path, ignored);
}

// Entries of the users folder as text; nothing when it cannot be listed.
std::vector<std::string> user_folder_names(const fs::path& users) {
  std::vector<std::string> names;
  std::error_code error;
  fs::directory_iterator it(users, error);
  if (error) return names;
  for (; it != fs::directory_iterator(); it.increment(error)) {
    if (error) break;
    names.push_back(text::to_valid_utf8(it->path().filename().native()));
  }
  return names;
}

// Written before the first wineboot and removed once it, the server's wait and the
// registry check have passed: a prefix that holds it was never finished (wineboot
// timed out or was killed, Play was stopped, or the launcher was killed), however
// ready its files look. A prefix without it, also one an earlier launcher made, is
// judged by its files alone.
constexpr const char* CREATING_MARKER = ".emberfallow-creating";

// A Wine program run for the prefix, with the launcher's environment for it.
Command prefix_command(fs::path program, std::vector<std::string> args, const fs::path& game_dir,
                       const WineSetup& setup) {
  Command command;
  command.program = std::move(program);
  command.args = std::move(args);
  command.environment = setup.environment;
  apply_wine_environment(command, game_dir, setup);
  command.in = command.out = command.err = Stdio::null();
  return command;
}

// Ends the prefix's server and every Wine process of the prefix. Under real Wine they
// run in sessions of their own, where ending a step's process group does not reach.
void end_prefix_server(const fs::path& game_dir, const WineSetup& setup) {
  (void)run_to_end_within(prefix_command(setup.wineserver_program(), {"-k"}, game_dir, setup),
                          setup.limits.server_wait);
}

// An unfinished prefix holds nothing of the player's (the game never ran in it), and
// whatever the interrupted wineboot half wrote is not taken over: made from nothing.
// The marker is on disk before wineboot writes anything, so no crash can leave the
// files without it.
Outcome start_prefix(const fs::path& marker, bool unfinished, const WineSetup& setup) {
  std::error_code error;
  if (unfinished) {
    error = remove_tree(setup.prefix);
    if (error)
      return system_failure("cannot remove the unfinished Wine prefix " + setup.prefix.string(),
                            error);
  }
  fs::create_directories(setup.prefix, error);
  if (error) return system_failure("cannot create " + setup.prefix.string(), error);
  if (const ReplaceError failed =
          replace_small_file(marker, "", FileAccess::Default, Durability::Flushed))
    return system_failure("cannot write " + marker.string(), failed.error);
  return {};
}

// Runs "wine wineboot -i"; gives back how it ended, described, once it ended by itself.
// A stop ends it at once, and its prefix stays marked unfinished for the next Play.
Result<std::string> run_wineboot(const fs::path& game_dir, const WineSetup& setup,
                                 const Reporter& reporter) {
  auto booted = run_stoppable_within(
      prefix_command(setup.wine_program(), {"wineboot", "-i"}, game_dir, setup),
      setup.limits.wineboot, reporter);
  if (!booted) return system_failure("cannot run wineboot", booted.error());
  if (!*booted) return stopped_failure();
  const FinishedProcess& ended = **booted;
  if (Outcome go_on = reporter.checkpoint(); !go_on) {
    end_prefix_server(game_dir, setup);
    return go_on.failure();
  }
  // Killed, wineboot may have left the registry and Windows folder of a prefix it
  // never finished: the registry proves nothing then, and its server may live on.
  if (ended.status.signalled() && !ended.timed_out) {
    end_prefix_server(game_dir, setup);
    return Failure{ErrorCode::ProgramFailed,
                   "Could not create the Wine prefix (wineboot: " + ended.status.describe() + ")."};
  }
  if (ended.timed_out) {
    end_prefix_server(game_dir, setup);
    return Failure{ErrorCode::ProgramFailed,
                   "Could not create the Wine prefix (wineboot did not finish within " +
                       describe_time_limit(setup.limits.wineboot) + ")."};
  }
  return ended.status.describe();
}

// wineboot returns while the prefix's server may still be writing the registry;
// waiting for the server is what makes system.reg appear. Its own failure is not
// ours to judge, nor is a server that will not go (it is ended after its time):
// the registry check decides. A stop ends the wait and the server.
Outcome wait_for_prefix_server(const fs::path& game_dir, const WineSetup& setup,
                               const Reporter& reporter) {
  Command wait_server = prefix_command(setup.wineserver_program(), {"-w"}, game_dir, setup);
  wait_server.out = wait_server.err = Stdio::inherit();
  auto waited = run_stoppable_within(wait_server, setup.limits.server_wait, reporter);
  Outcome go_on = reporter.checkpoint();
  if (!go_on || (waited && *waited && (*waited)->timed_out)) end_prefix_server(game_dir, setup);
  return go_on;
}

bool is_unfinished(const fs::path& marker) {
  std::error_code error;
  return fs::exists(fs::symlink_status(marker, error));
}

}  // namespace

bool prefix_is_ready(const WineSetup& setup) {
  return !is_unfinished(setup.prefix / CREATING_MARKER) &&
         exists_following_links(setup.prefix / "system.reg") &&
         exists_following_links(setup.prefix / "drive_c" / "windows");
}

Outcome prepare_prefix(const fs::path& game_dir, const Reporter& reporter, const WineSetup& setup) {
  if (prefix_is_ready(setup)) return {};
  const fs::path marker = setup.prefix / CREATING_MARKER;
  const bool unfinished = is_unfinished(marker);

  if (auto go_on = reporter.checkpoint(); !go_on) return go_on;
  reporter.report(Phase::Busy{SETTING_UP_PREFIX});
  if (auto started = start_prefix(marker, unfinished, setup); !started) return started;
  auto booted = run_wineboot(game_dir, setup, reporter);
  if (!booted) return booted.failure();
  if (auto waited = wait_for_prefix_server(game_dir, setup, reporter); !waited) return waited;

  if (!exists_following_links(setup.prefix / "system.reg"))
    return Failure{ErrorCode::ProgramFailed,
                   "Could not create the Wine prefix (wineboot: " + *booted + ")."};
  // Gone for good before the prefix is used: a power loss must not bring it back and
  // have a later Play wipe a prefix the game has run in.
  const std::error_code finished =
      ::unlink(marker.c_str()) != 0 ? last_system_error() : flush_folder(setup.prefix);
  if (finished)
    return system_failure("cannot finish the Wine prefix " + setup.prefix.string(), finished);
  return {};
}

std::optional<std::string> choose_wine_user(const std::vector<std::string>& folder_names,
                                            const std::optional<std::string>& fallback_user) {
  std::optional<std::string> chosen;
  for (const auto& name : folder_names) {
    if (equals_ignoring_ascii_case(name, "Public") || equals_ignoring_ascii_case(name, "Default"))
      continue;
    // std::string compares as unsigned bytes, and a prefix sorts first.
    if (!chosen || name < *chosen) chosen = name;
  }
  if (chosen) return chosen;
  if (fallback_user && !fallback_user->empty() && text::is_valid_utf8(*fallback_user))
    return fallback_user;
  return std::nullopt;
}

std::optional<std::string> find_wine_user(const WineSetup& setup) {
  std::optional<std::string> fallback;
  if (auto found = setup.environment.find("USER"); found != setup.environment.end())
    fallback = found->second;
  return choose_wine_user(user_folder_names(setup.prefix / "drive_c" / "users"), fallback);
}

Outcome prepare_wine_temp(const WineSetup& setup) {
  const fs::path users = setup.prefix / "drive_c" / "users";
  auto user = find_wine_user(setup);
  if (!user) return Failure{ErrorCode::FileSystem, "cannot find the Wine user folder"};

  const fs::path temp = users / *user / "AppData" / "Local" / "Temp" / "QMRClient";
  std::error_code error;
  fs::create_directories(temp, error);
  if (error) return system_failure("cannot create " + temp.string(), error);
  return {};
}

}  // namespace ember
