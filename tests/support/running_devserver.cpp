/*
 * Starts the devserver as a child process with port 0 and learns its address from the first line
 * it prints.
 */
#include "running_devserver.h"

#include "temp_dir.h"

namespace ember::test {

std::string devserver_program() { return EMBERFALLOW_DEVSERVER_PROGRAM; }

RunningDevserver::RunningDevserver(const std::filesystem::path& log_file,
                                   std::vector<std::string> args)
    : log_file_(log_file) {
  std::vector<std::string> argv{devserver_program(), "--bind", "127.0.0.1", "--port", "0"};
  argv.insert(argv.end(), args.begin(), args.end());
  process_ = std::make_unique<ChildProcess>(argv, std::vector<std::string>{}, log_file);
  if (!process_->started()) return;
  constexpr std::string_view PREFIX = "listening on ";
  auto line = process_->read_line();
  if (!line || line->rfind(PREFIX, 0) != 0) return;
  url_ = line->substr(PREFIX.size());
  port_ = std::stoi(url_.substr(url_.rfind(':') + 1));
}

std::string RunningDevserver::log() const { return read_file(log_file_); }

}  // namespace ember::test
