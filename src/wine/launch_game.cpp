#include "wine/launch_game.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <optional>
#include <stop_token>

#include "base/process.h"
#include "base/side_file.h"
#include "base/system_error_text.h"
#include "wine/prefix_temp_folder.h"
#include "wine/wine_environment.h"
#include "wine/wine_prefix.h"

namespace ember {

namespace fs = std::filesystem;

namespace {

constexpr const char* NOT_STARTED_AFTER_STOP = "The game was not started: the launcher was closed.";

// The launcher closes its window soon after the start, but until then (and for as
// long as a test process lives) an unreaped wrapper would linger as a zombie. A thread
// of the window's owner looks for its end now and then; it never blocks in waitpid,
// so a closing launcher can end it at once and leave the wrapper to the system. The
// launcher never learns or acts on the game's exit.
void reap_when_it_ends(pid_t pid, ThreadOwner& owner) {
  const bool started = owner.start([pid](const std::stop_token& token) {
    std::mutex mutex;
    std::condition_variable_any never_notified;
    std::unique_lock lock(mutex);
    while (true) {
      int status = 0;
      const pid_t reaped = ::waitpid(pid, &status, WNOHANG);
      if (reaped == pid || (reaped < 0 && errno != EINTR)) return;
      // Wakes at once when the token stops.
      (void)never_notified.wait_for(lock, token, REAP_INTERVAL, [] { return false; });
      if (token.stop_requested()) return;
    }
  });
  // No thread to spare: the wrapper stays a zombie until the launcher exits.
  (void)started;
}

}  // namespace

std::vector<std::string> game_arguments(const LaunchInfo& launch, const std::string& language) {
  const std::string account = std::to_string(launch.account_id);
  return {"-ip",
          launch.host + ":" + std::to_string(launch.gateway_port),
          "-w",
          "1280",
          "-h",
          "720",
          "-uid",
          account,
          "-accid",
          account,
          "-sid",
          launch.session,
          "-language",
          language,
          "-serverlanguage",
          language,
          "-instanceid",
          std::to_string(launch.instance_id),
          "-bica",
          launch.host,
          "-bicp",
          std::to_string(launch.chat_port),
          "-standalone"};
}

Outcome check_launch_info(const LaunchInfo& launch) {
  if (launch.host.empty())
    return Failure{ErrorCode::Damaged, "The server did not say where the game runs."};
  return {};
}

Result<pid_t> launch_game(const fs::path& game_dir, const LaunchInfo& launch,
                          const std::string& language, const Reporter& reporter,
                          const WineSetup& setup, ThreadOwner* reaper) {
  if (auto known = check_launch_info(launch); !known) return known.failure();
  std::vector<std::string> arguments = game_arguments(launch, language);

  if (auto prefix = prepare_prefix(game_dir, reporter, setup); !prefix) return prefix.failure();
  // The prefix's first creation takes a minute; a launcher closed meanwhile starts no game
  // and makes nothing for it (and leaves the last game's log as it was).
  if (!reporter.checkpoint()) return Failure{ErrorCode::Stopped, NOT_STARTED_AFTER_STOP};
  if (auto temp = prepare_wine_temp(setup); !temp) return temp.failure();
  if (auto temp = prepare_prefix_temp(setup); !temp) return temp.failure();
  if (!reporter.checkpoint()) return Failure{ErrorCode::Stopped, NOT_STARTED_AFTER_STOP};

  // One open file description for both streams, so the game's and Wine's output
  // interleave in one log at one position. Close-on-exec keeps it out of every other
  // child; the spawn's dup2 hands it to this one. A link planted under the name is
  // not followed (the game's output would land wherever it points), a FIFO there
  // cannot hold the start waiting for a reader, and a file with other names is not
  // emptied but replaced (side_file.h).
  auto opened = open_emptied_file(setup.game_log, O_WRONLY, 0666);
  if (!opened) return Failure::of_system(opened.error(), system_error_text(opened.error()));
  const UniqueFd log = std::move(*opened);

  Command command;
  command.program = "/bin/sh";
  command.environment = setup.environment;
  apply_wine_environment(command, game_dir, setup);
  std::error_code ignored;
  fs::create_directories(setup.dxvk_log_dir(), ignored);

  command.args = {"-c", GAME_WRAPPER_SCRIPT, "sh", "vyr_client.exe"};
  command.args.insert(command.args.end(), arguments.begin(), arguments.end());
  command.in = Stdio::null();
  command.out = Stdio::file(log.get());
  command.err = Stdio::file(log.get());
  command.new_process_group = true;

  // Asked once more at the start itself, under the lock the window's close takes: a
  // close either comes first and no game starts, or returns only once it has started.
  std::optional<SystemResult<StartedProcess>> spawned;
  if (!reporter.start_if_not_stopped([&] {
        spawned = start_process(command);
        return PlayControl::StopAction{};  // the game outlives the launcher
      }))
    return Failure{ErrorCode::Stopped, NOT_STARTED_AFTER_STOP};
  auto& started = *spawned;
  if (!started) return system_failure("cannot start the game", started.error());

  std::fprintf(stderr, "game wrapper started, pid %ld\n", static_cast<long>(started->pid));
  std::fflush(stderr);
  if (reaper) reap_when_it_ends(started->pid, *reaper);
  return started->pid;
}

}  // namespace ember
