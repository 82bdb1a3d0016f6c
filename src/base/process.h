#pragma once
// Starting child processes: posix_spawn with an argv vector and an explicit
// environment, never a shell built from text. Each standard stream is the null
// device, the launcher's own, a pipe the caller reads, or a file the caller opened;
// no other descriptor of the launcher reaches the child.

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/environment.h"
#include "base/result.h"
#include "base/unique_fd.h"

namespace ember {

struct Stdio {
  enum class Kind { Null, Inherit, Capture, File };
  Kind kind = Kind::Null;
  int fd = -1;  // for File: stays owned by the caller

  static Stdio null() { return {Kind::Null, -1}; }
  static Stdio inherit() { return {Kind::Inherit, -1}; }
  static Stdio capture() { return {Kind::Capture, -1}; }
  static Stdio file(int fd) { return {Kind::File, fd}; }
};

struct Command {
  std::filesystem::path program;  // full path; no search
  std::string arg0;               // argv[0]; empty means the program path
  std::vector<std::string> args;  // argv[1..]
  Environment environment;        // the child's whole environment
  std::optional<std::filesystem::path> working_dir;
  Stdio in = Stdio::null();
  Stdio out = Stdio::inherit();
  Stdio err = Stdio::inherit();
  bool new_process_group = false;  // the child leads a group whose number is its pid
};

struct StartedProcess {
  pid_t pid = -1;
  UniqueFd out;  // read ends of the pipes for Capture, otherwise invalid
  UniqueFd err;
};

// Starts the command; on failure the system's error (the caller words it).
SystemResult<StartedProcess> start_process(const Command& command);

// How a child ended, as waitpid reports it.
struct ExitStatus {
  int raw = 0;

  bool success() const;
  // Ended by a signal (killed), not by its own exit.
  bool signalled() const;
  // "exit status: 1", "signal: 9 (SIGKILL)", "signal: 11 (SIGSEGV) (core dumped)".
  std::string describe() const;
};

ExitStatus wait_for_exit(pid_t pid);

struct FinishedProcess {
  ExitStatus status;
  std::string out;  // what the child wrote to captured streams
  std::string err;
  bool timed_out = false;  // killed, with its whole process group, when its time ran out
};

// Starts the command, reads its captured streams to their end and waits for it.
SystemResult<FinishedProcess> run_to_end(const Command& command);

// The same for a command that may hang: it leads a process group of its own, and
// once `limit` has passed the whole group is killed and the result says it timed out.
SystemResult<FinishedProcess> run_to_end_within(Command command, std::chrono::milliseconds limit);

// The waiting half of run_to_end_within, for a child the caller started as the leader
// of a process group of its own. `before_reap` runs once the child has ended and
// before it is reaped: until then its number names its group and no other, so a kill
// of that group from another thread, withdrawn there, can never reach a stranger.
FinishedProcess finish_within(StartedProcess& process,
                              std::chrono::steady_clock::time_point deadline,
                              const std::function<void()>& before_reap = {});

}  // namespace ember
