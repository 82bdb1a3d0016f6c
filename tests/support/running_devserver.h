#pragma once
// The devserver as a real child process on 127.0.0.1 with a port the system picks.

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "child_process.h"

namespace ember::test {

class RunningDevserver {
 public:
  // Starts `emberfallow-devserver --port 0 <args>` and waits for its "listening on"
  // line. started() is false when the process ended without listening.
  RunningDevserver(const std::filesystem::path& log_file, std::vector<std::string> args);

  bool started() const { return !url_.empty(); }
  const std::string& url() const { return url_; }
  int port() const { return port_; }
  // Stops the server (SIGTERM) and returns its exit status.
  int stop() { return process_->stop(); }
  int wait() { return process_->wait(); }
  std::string log() const;

 private:
  std::filesystem::path log_file_;
  std::unique_ptr<ChildProcess> process_;
  std::string url_;
  int port_ = 0;
};

// The built devserver executable.
std::string devserver_program();

}  // namespace ember::test
