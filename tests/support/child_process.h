#pragma once
// Real child processes for tests, started the way the launcher starts Wine and the
// game (base/process.h): an argv vector, an explicit environment, no shell.
//
// ChildProcess keeps a long-running child (a server, a tool under test): its standard
// output on a pipe the test reads line by line, its standard error in a file the test
// can read afterwards.

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/process.h"
#include "base/unique_fd.h"

namespace ember::test {

class ChildProcess {
 public:
  // `env` holds "NAME=value" texts; the sanitizer settings of the test process are
  // added so a sanitized child reports the same way.
  ChildProcess(const std::vector<std::string>& argv, std::vector<std::string> env,
               const std::filesystem::path& stderr_file);
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  bool started() const { return pid_ > 0; }
  // The next line of standard output, without its newline; nothing at end of output.
  std::optional<std::string> read_line();
  // Sends SIGTERM and waits; the exit status, or 128 + signal when it was killed.
  int stop();
  // Sends SIGKILL and waits, as a player's crash or power cut would end it.
  int kill();
  // Waits for the child to end on its own.
  int wait();
  // True once the child has ended; does not wait.
  bool exited();

 private:
  int end_with(int signal);

  pid_t pid_ = -1;
  UniqueFd stdout_;
  std::string pending_;
  std::optional<int> status_;
};

// PATH and the sanitizer variables of this process, for a child's environment.
std::vector<std::string> base_environment();

// The program a shell would run for `name`: a name with a slash as it is, otherwise the
// first executable of that name on this process's PATH (the name itself when none is,
// so starting it fails with "No such file or directory").
std::filesystem::path program_on_path(std::string_view name);

// The command that runs `argv` (argv[0] found as program_on_path finds it) with exactly
// `environment`; the standard streams are the launcher's defaults until the caller
// sets them.
Command command_of(const std::vector<std::string>& argv, Environment environment = {});

// An exit status as a shell shows it: the code, or 128 + the signal that ended it.
int shell_status(const ExitStatus& status);

}  // namespace ember::test
