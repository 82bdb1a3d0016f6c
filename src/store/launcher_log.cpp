#include "store/launcher_log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <string>
#include <system_error>

#include "base/full_write.h"
#include "base/side_file.h"
#include "base/system_error_text.h"

namespace ember {

namespace fs = std::filesystem;

namespace {

std::string utc_stamp() {
  const auto now = std::chrono::system_clock::now();
  const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
  const auto millis =
      std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
  std::tm parts{};
  ::gmtime_r(&seconds, &parts);
  char text[80];  // room for any int the compiler cannot rule out
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", parts.tm_year + 1900,
                parts.tm_mon + 1, parts.tm_mday, parts.tm_hour, parts.tm_min, parts.tm_sec,
                static_cast<int>(millis));
  return text;
}

}  // namespace

Outcome LauncherLog::open(const fs::path& folder) {
  std::error_code error;
  fs::create_directories(folder, error);
  if (error) return system_failure("cannot create " + folder.string(), error);
  const fs::path path = folder / LAUNCHER_LOG_NAME;
  fs::path previous = path;
  previous += ".1";
  // A rename moves a link itself, never what it points to. When nothing is there, or
  // what is there cannot be moved aside, the open below judges the name: a file left
  // behind is started afresh, but one with other names is not emptied (that would
  // empty another file) and gives way to a new one (side_file.h).
  (void)::rename(path.c_str(), previous.c_str());

  auto opened = open_emptied_file(path, O_WRONLY | O_APPEND, 0600);
  if (!opened) return system_failure("cannot open " + path.string(), opened.error());
  UniqueFd file = std::move(*opened);
  // A file left behind keeps the bits it had; the log is the owner's alone.
  if (::fchmod(file.get(), 0600) != 0)
    return system_failure("cannot open " + path.string(), last_system_error());

  std::lock_guard lock(mutex_);
  file_ = std::move(file);
  return {};
}

void LauncherLog::close() {
  std::lock_guard lock(mutex_);
  file_.close();
}

void LauncherLog::write(std::string_view line) {
  std::string entry = utc_stamp();
  entry += ' ';
  for (const char c : line) entry += static_cast<unsigned char>(c) < 0x20 || c == 0x7f ? ' ' : c;
  entry += '\n';
  std::lock_guard lock(mutex_);
  if (!file_.valid()) return;
  // A log that cannot be written is no reason to stop anything.
  (void)write_all(file_.get(), entry);
}

LauncherLog& launcher_log() {
  static LauncherLog log;
  return log;
}

void log_line(std::string_view line) { launcher_log().write(line); }

}  // namespace ember
