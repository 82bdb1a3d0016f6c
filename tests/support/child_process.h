#pragma once
// A real child process for tests: started with posix_spawn from an argv vector and an
// explicit environment, its standard output on a pipe the test reads line by line,
// its standard error in a file the test can read afterwards.

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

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
  // Waits for the child to end on its own.
  int wait();
  // True once the child has ended; does not wait.
  bool exited();

 private:
  pid_t pid_ = -1;
  int stdout_fd_ = -1;
  std::string pending_;
  std::optional<int> status_;
};

// PATH and the sanitizer variables of this process, for a child's environment.
std::vector<std::string> base_environment();

}  // namespace ember::test
