/*
 * Starts and watches child processes for tests through the launcher's Command and start_process.
 * ChildProcess appends base_environment to the given entries, turns them into an Environment,
 * reads standard input from null, captures standard output on a pipe and sends standard error to a
 * file. read_line buffers pipe reads in pending_. wait, exited, stop and kill store the
 * shell-style status in status_ once the child is reaped, so later calls return it without waiting
 * again, and the destructor stops a child not yet reaped.
 */
#include "child_process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace ember::test {
namespace {

// Skips entries with no '=' or an empty name; emplace keeps the first, so {"A=1","A=2"} gives A=1.
Environment environment_of(const std::vector<std::string>& entries) {
  Environment environment;
  for (const auto& entry : entries) {
    const auto equals = entry.find('=');
    if (equals == std::string::npos || equals == 0) continue;
    // The first definition wins, as getenv would see it.
    environment.emplace(entry.substr(0, equals), entry.substr(equals + 1));
  }
  return environment;
}

}  // namespace

// PATH is fixed, not this process's own; sanitizer variables are added only when set here.
std::vector<std::string> base_environment() {
  std::vector<std::string> env{"PATH=/usr/local/bin:/usr/bin:/bin:/usr/sbin:/sbin"};
  for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS", "TSAN_OPTIONS"}) {
    if (const auto value = process_environment(name))
      env.push_back(std::string(name) + "=" + *value);
  }
  return env;
}

std::filesystem::path program_on_path(std::string_view name) {
  if (name.find('/') != std::string_view::npos) return std::filesystem::path(name);
  const std::string path = process_environment("PATH").value_or("/usr/bin:/bin");
  // Running while start <= size keeps a final empty entry after a trailing colon. Empty entries
  // mean the current directory: "/a::/b" tries /a, ., then /b. min turns npos into the end.
  for (std::size_t start = 0; start <= path.size();) {
    const std::size_t end = std::min(path.find(':', start), path.size());
    std::filesystem::path candidate =
        std::filesystem::path(end == start ? "." : path.substr(start, end - start)) / name;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    start = end + 1;
  }
  return std::filesystem::path(name);
}

Command command_of(const std::vector<std::string>& argv, Environment environment) {
  Command command;
  if (argv.empty()) return command;
  command.program = program_on_path(argv[0]);
  // arg0 keeps the name as given while program holds the resolved path.
  command.arg0 = argv[0];
  command.args.assign(argv.begin() + 1, argv.end());
  command.environment = std::move(environment);
  return command;
}

// A child ended by SIGTERM (15) gives 143; a status that is neither an exit nor a signal gives -1.
int shell_status(const ExitStatus& status) {
  if (WIFEXITED(status.raw)) return WEXITSTATUS(status.raw);
  if (WIFSIGNALED(status.raw)) return 128 + WTERMSIG(status.raw);
  return -1;
}

ChildProcess::ChildProcess(const std::vector<std::string>& argv, std::vector<std::string> env,
                           const std::filesystem::path& stderr_file) {
  // Base entries go after the caller's, so a PATH the caller passes wins over the fixed one.
  for (auto& entry : base_environment()) env.push_back(entry);
  // O_TRUNC keeps an earlier run's output out of the file. If the open or the start fails, pid_
  // stays -1 and started() is false.
  const UniqueFd errors(
      ::open(stderr_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOCTTY, 0644));
  if (!errors.valid()) return;
  Command command = command_of(argv, environment_of(env));
  command.in = Stdio::null();
  command.out = Stdio::capture();
  command.err = Stdio::file(errors.get());
  auto started = start_process(command);
  if (!started) return;
  pid_ = started->pid;
  stdout_ = std::move(started->out);
}

ChildProcess::~ChildProcess() {
  if (pid_ > 0 && !status_) stop();
}

// Lines already buffered are returned before reading again; at end of output or on a read error, a
// trailing piece without a newline is not returned.
std::optional<std::string> ChildProcess::read_line() {
  while (true) {
    if (auto newline = pending_.find('\n'); newline != std::string::npos) {
      std::string line = pending_.substr(0, newline);
      pending_.erase(0, newline + 1);
      return line;
    }
    if (!stdout_.valid()) return std::nullopt;
    char buffer[4096];
    ssize_t got = ::read(stdout_.get(), buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return std::nullopt;
    pending_.append(buffer, static_cast<std::size_t>(got));
  }
}

int ChildProcess::wait() {
  if (status_) return *status_;
  if (pid_ <= 0) return -1;
  status_ = shell_status(wait_for_exit(pid_));
  return *status_;
}

// WNOHANG returns at once; false while the child runs or when waitpid fails.
bool ChildProcess::exited() {
  if (status_) return true;
  if (pid_ <= 0) return true;
  int raw = 0;
  if (::waitpid(pid_, &raw, WNOHANG) != pid_) return false;
  status_ = shell_status(ExitStatus{raw});
  return true;
}

int ChildProcess::stop() { return end_with(SIGTERM); }

int ChildProcess::kill() { return end_with(SIGKILL); }

// No signal once the child is reaped, since its pid may by then belong to another process.
int ChildProcess::end_with(int signal) {
  if (!status_ && pid_ > 0) ::kill(pid_, signal);
  return wait();
}

}  // namespace ember::test
