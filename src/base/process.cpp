#include "base/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <optional>
#include <system_error>
#include <thread>

#include "base/system_error_text.h"

extern char** environ;  // the parent environment posix_spawn hands on

namespace ember {

namespace {

// What a child may leave in a captured stream; the rest is read and dropped so the
// child never blocks on a full pipe.
constexpr std::size_t CAPTURE_LIMIT = 1 << 20;

// A posix_spawn object (file actions or attributes): initialised by its holder and
// destroyed with it.
template <typename Object, auto Init, auto Destroy>
class SpawnObject {
 public:
  SpawnObject() { ok_ = Init(&object_) == 0; }
  ~SpawnObject() {
    if (ok_) Destroy(&object_);
  }
  SpawnObject(const SpawnObject&) = delete;
  SpawnObject& operator=(const SpawnObject&) = delete;
  bool ok() const { return ok_; }
  Object* get() { return &object_; }

 private:
  Object object_;
  bool ok_ = false;
};

using FileActions = SpawnObject<posix_spawn_file_actions_t, posix_spawn_file_actions_init,
                                posix_spawn_file_actions_destroy>;
using SpawnAttributes =
    SpawnObject<posix_spawnattr_t, posix_spawnattr_init, posix_spawnattr_destroy>;

// posix_spawn and its helpers return the error number instead of setting errno.
std::error_code spawn_error(int returned) { return {returned, std::system_category()}; }

// Arranges one standard stream of the child. `pipe_read` receives our end of the pipe
// for Capture.
std::error_code plan_stream(FileActions& actions, const Stdio& stdio, int target,
                            UniqueFd& pipe_read, UniqueFd& pipe_write) {
  switch (stdio.kind) {
    case Stdio::Kind::Inherit: return {};
    case Stdio::Kind::Null:
      return spawn_error(posix_spawn_file_actions_addopen(actions.get(), target, "/dev/null",
                                                          target == 0 ? O_RDONLY : O_WRONLY, 0));
    case Stdio::Kind::File:
      // dup2 onto the target clears close-on-exec there, so the caller may (and
      // should) open its files with O_CLOEXEC.
      return spawn_error(posix_spawn_file_actions_adddup2(actions.get(), stdio.fd, target));
    case Stdio::Kind::Capture: {
      int ends[2];
      if (pipe2(ends, O_CLOEXEC) != 0) return last_system_error();
      pipe_read = UniqueFd(ends[0]);
      pipe_write = UniqueFd(ends[1]);
      return spawn_error(posix_spawn_file_actions_adddup2(actions.get(), pipe_write.get(), target));
    }
  }
  return spawn_error(EINVAL);
}

std::vector<std::string> environment_entries(const Environment& environment) {
  std::vector<std::string> entries;
  entries.reserve(environment.size());
  for (const auto& [name, value] : environment)
    entries.push_back(std::string(name).append("=").append(value));
  return entries;
}

std::vector<char*> pointers_to(std::vector<std::string>& texts) {
  std::vector<char*> pointers;
  pointers.reserve(texts.size() + 1);
  for (auto& text : texts) pointers.push_back(text.data());
  pointers.push_back(nullptr);
  return pointers;
}

using Clock = std::chrono::steady_clock;

// Milliseconds left until `deadline` for poll: -1 (no limit) without one.
int poll_timeout(const std::optional<Clock::time_point>& deadline) {
  if (!deadline) return -1;
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - Clock::now());
  return static_cast<int>(std::clamp<long long>(left.count(), 0, 60'000));
}

bool passed(const std::optional<Clock::time_point>& deadline) {
  return deadline && Clock::now() >= *deadline;
}

// Reads both pipes until each reports its end (or the deadline passes), so neither can
// fill up while we wait on the other.
void drain(StartedProcess& process, std::string& out, std::string& err,
           const std::optional<Clock::time_point>& deadline = std::nullopt) {
  struct Source {
    UniqueFd* fd;
    std::string* text;
  };
  Source sources[2] = {{&process.out, &out}, {&process.err, &err}};
  char buffer[16384];
  for (;;) {
    pollfd polled[2];
    Source* polled_source[2];
    nfds_t count = 0;
    for (auto& source : sources) {
      if (!source.fd->valid()) continue;
      polled[count] = {source.fd->get(), POLLIN, 0};
      polled_source[count] = &source;
      ++count;
    }
    if (count == 0 || passed(deadline)) return;
    if (poll(polled, count, poll_timeout(deadline)) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    for (nfds_t i = 0; i < count; ++i) {
      if (polled[i].revents == 0) continue;
      ssize_t n = read(polled[i].fd, buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        *polled_source[i]->fd = UniqueFd();
        continue;
      }
      std::string& text = *polled_source[i]->text;
      std::size_t room = CAPTURE_LIMIT - std::min(CAPTURE_LIMIT, text.size());
      text.append(buffer, std::min(room, static_cast<std::size_t>(n)));
    }
  }
}

}  // namespace

SystemResult<StartedProcess> start_process(const Command& command) {
  FileActions actions;
  SpawnAttributes attributes;
  if (!actions.ok() || !attributes.ok()) return std::make_error_code(std::errc::not_enough_memory);

  StartedProcess started;
  UniqueFd out_write, err_write, unused_read, unused_write;
  std::error_code error = plan_stream(actions, command.in, 0, unused_read, unused_write);
  if (!error) error = plan_stream(actions, command.out, 1, started.out, out_write);
  if (!error) error = plan_stream(actions, command.err, 2, started.err, err_write);
  // Only the three standard streams pass into the child. Sockets and files that
  // libraries opened without close-on-exec (libcurl's kept-alive connection to the
  // game server among them) would otherwise stay open in Wine and the game for as
  // long as the game runs.
  if (!error) error = spawn_error(posix_spawn_file_actions_addclosefrom_np(actions.get(), 3));
  if (!error && command.working_dir) {
    error = spawn_error(
        posix_spawn_file_actions_addchdir_np(actions.get(), command.working_dir->c_str()));
  }
  // A child starts with no blocked signals and every signal at its default, whatever
  // the launcher's threads or libraries had set for themselves (an ignored SIGPIPE
  // would otherwise survive the exec into Wine and the game).
  sigset_t no_signals, all_signals;
  sigemptyset(&no_signals);
  sigfillset(&all_signals);
  short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
  if (!error) error = spawn_error(posix_spawnattr_setsigmask(attributes.get(), &no_signals));
  if (!error) {
    error = spawn_error(posix_spawnattr_setsigdefault(attributes.get(), &all_signals));
  }
  if (!error && command.new_process_group) {
    // Set by the spawn itself, so the child is in its own group before it runs a
    // single instruction of the new program.
    error = spawn_error(posix_spawnattr_setpgroup(attributes.get(), 0));
    flags |= POSIX_SPAWN_SETPGROUP;
  }
  if (!error) error = spawn_error(posix_spawnattr_setflags(attributes.get(), flags));
  if (error) return error;

  std::vector<std::string> argv_texts;
  argv_texts.push_back(command.arg0.empty() ? command.program.string() : command.arg0);
  argv_texts.insert(argv_texts.end(), command.args.begin(), command.args.end());
  std::vector<std::string> env_texts = environment_entries(command.environment);
  std::vector<char*> argv = pointers_to(argv_texts);
  std::vector<char*> envp = pointers_to(env_texts);

  pid_t pid = -1;
  error = spawn_error(posix_spawn(&pid, command.program.c_str(), actions.get(), attributes.get(),
                                  argv.data(), envp.data()));
  if (error) return error;
  started.pid = pid;
  return started;
}

bool ExitStatus::success() const { return WIFEXITED(raw) && WEXITSTATUS(raw) == 0; }

bool ExitStatus::signalled() const { return WIFSIGNALED(raw); }

std::string ExitStatus::describe() const {
  if (WIFEXITED(raw)) return "exit status: " + std::to_string(WEXITSTATUS(raw));
  if (WIFSIGNALED(raw)) {
    int number = WTERMSIG(raw);
    std::string text = "signal: " + std::to_string(number);
    if (const char* name = sigabbrev_np(number)) text += std::string(" (SIG") + name + ")";
    if (WCOREDUMP(raw)) text += " (core dumped)";
    return text;
  }
  return "wait status: " + std::to_string(raw);
}

ExitStatus wait_for_exit(pid_t pid) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) break;
  }
  return ExitStatus{status};
}

SystemResult<FinishedProcess> run_to_end(const Command& command) {
  auto started = start_process(command);
  if (!started) return started.error();
  FinishedProcess finished;
  drain(*started, finished.out, finished.err);
  finished.status = wait_for_exit(started->pid);
  return finished;
}

SystemResult<FinishedProcess> run_to_end_within(Command command, std::chrono::milliseconds limit) {
  // A group of its own, so what the command started (Wine's own helpers) can be ended
  // with it.
  command.new_process_group = true;
  const auto deadline = Clock::now() + limit;
  auto started = start_process(command);
  if (!started) return started.error();
  return finish_within(*started, deadline);
}

FinishedProcess finish_within(StartedProcess& process, Clock::time_point deadline,
                              const std::function<void()>& before_reap) {
  const pid_t pid = process.pid;
  FinishedProcess finished;
  drain(process, finished.out, finished.err, deadline);
  for (;;) {
    // WNOWAIT leaves the ended child unreaped, its number still taken.
    siginfo_t info{};
    const int waited = waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT);
    if (waited == 0 && info.si_pid == pid) break;
    if ((waited < 0 && errno != EINTR) || Clock::now() >= deadline) {
      kill(-pid, SIGKILL);
      finished.timed_out = true;
      break;
    }
    // The child's end has no descriptor to wait on here; a short nap keeps this cheap.
    std::this_thread::sleep_for(
        std::min<Clock::duration>(std::chrono::milliseconds(10), deadline - Clock::now()));
  }
  if (before_reap) before_reap();
  finished.status = wait_for_exit(pid);
  return finished;
}

}  // namespace ember
