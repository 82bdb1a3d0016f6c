#pragma once
// The launcher's own log, `launcher.log` in the data folder, for a player to attach to
// a bug report: what the launcher did, how long each step took and every sentence it
// showed. Each run starts a new file and keeps the one before as `launcher.log.1`.
// Nothing secret is ever handed to it: no password, no token, no request body.

#include <filesystem>
#include <mutex>
#include <string_view>

#include "base/result.h"
#include "base/unique_fd.h"

namespace ember {

class LauncherLog {
 public:
  // Moves an existing log aside and opens a new one, owner-only. A link, a FIFO or
  // anything else but a regular file under the name is refused, never followed or
  // waited on; a file with other names is never emptied, but replaced by a new one.
  // Until it succeeds, lines go nowhere.
  Outcome open(const std::filesystem::path& folder);
  void close();

  // One line, stamped with the UTC time to the millisecond. Line breaks and other
  // control characters inside become spaces, so every entry stays one line.
  void write(std::string_view line);

 private:
  std::mutex mutex_;
  UniqueFd file_;
};

// The process's one log.
LauncherLog& launcher_log();

// Shorthand for launcher_log().write(line).
void log_line(std::string_view line);

inline constexpr const char* LAUNCHER_LOG_NAME = "launcher.log";

}  // namespace ember
