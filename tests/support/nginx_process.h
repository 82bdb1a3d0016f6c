#pragma once
// nginx as a real child process on 127.0.0.1, with its own configuration, logs and
// temporary folders inside one folder: nothing of the system's nginx setup is read or
// written. The download benchmark serves its file through it as well.

#include <filesystem>
#include <memory>
#include <string>

#include "child_process.h"

namespace ember::test {

class NginxProcess {
 public:
  // Serves `site_root` (static files under /client/) and passes /api/ to
  // `api_upstream` ("127.0.0.1:PORT"). started() tells whether it answers.
  NginxProcess(const std::filesystem::path& work_dir, const std::filesystem::path& site_root,
               const std::string& api_upstream);
  ~NginxProcess();

  bool started() const { return port_ > 0; }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }
  // One line per request: "METHOD URI STATUS RANGE BYTES" (RANGE is "-" when absent).
  std::string access_log() const;
  std::string error_log() const;

 private:
  bool start_on(int port, const std::filesystem::path& site_root, const std::string& upstream);
  std::filesystem::path dir_;
  std::unique_ptr<ChildProcess> process_;
  int port_ = 0;
};

}  // namespace ember::test
