/*
 * Reads process facts fresh from /proc on every call, with nothing cached. read_stat decides
 * whether a pid is live and gives its state, parent and group; running_processes adds the split
 * cmdline and the exe and cwd links, and processes_running_from and game_wrappers_in only filter
 * that list. Any process can end while it is being read, so a failed stat or cmdline read drops
 * that process instead of raising an error.
 */
#include "process_table.h"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <system_error>

namespace ember::test {
namespace {

namespace fs = std::filesystem;

std::optional<std::string> read_proc_file(pid_t pid, const char* name) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/" + name, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The state letter, the parent and the process group from /proc/<pid>/stat; the command
// name in parentheses may hold spaces and ')' itself, so the fields are read after the
// last ')'.
bool read_stat(pid_t pid, char& state, pid_t& parent, pid_t& group) {
  const auto stat = read_proc_file(pid, "stat");
  if (!stat) return false;
  const auto close = stat->rfind(')');
  if (close == std::string::npos) return false;
  std::istringstream fields(stat->substr(close + 1));
  long parent_id = 0;
  long group_id = 0;
  // For a stat line such as "1234 (a) b) S 1 1234 ..." the text after the last ')' is " S 1 1234
  // ...", which gives state 'S', parent 1 and group 1234.
  if (!(fields >> state >> parent_id >> group_id)) return false;
  parent = static_cast<pid_t>(parent_id);
  group = static_cast<pid_t>(group_id);
  return true;
}

// The final NUL ends the loop without adding an empty part, so "sh\0-c\0" gives {"sh", "-c"},
// while "a\0\0b\0" keeps its empty argument as {"a", "", "b"} and an empty file gives no parts.
std::vector<std::string> split_at_nul(const std::string& raw) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (start < raw.size()) {
    std::size_t end = raw.find('\0', start);
    if (end == std::string::npos) end = raw.size();
    parts.push_back(raw.substr(start, end - start));
    start = end + 1;
  }
  return parts;
}

}  // namespace

std::optional<std::vector<std::string>> command_line_of(pid_t pid) {
  char state = 0;
  pid_t parent = 0;
  pid_t group = 0;
  if (!read_stat(pid, state, parent, group) || state == 'Z') return std::nullopt;
  const auto raw = read_proc_file(pid, "cmdline");
  if (!raw) return std::nullopt;
  return split_at_nul(*raw);
}

std::vector<ProcessEntry> running_processes() {
  std::vector<ProcessEntry> entries;
  std::error_code error;
  for (fs::directory_iterator it("/proc", error); !error && it != fs::directory_iterator();
       it.increment(error)) {
    const std::string name = it->path().filename().string();
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    ProcessEntry entry;
    entry.pid = static_cast<pid_t>(std::atol(name.c_str()));
    char state = 0;
    if (!read_stat(entry.pid, state, entry.parent, entry.group) || state == 'Z') continue;
    const auto raw = read_proc_file(entry.pid, "cmdline");
    if (!raw) continue;
    entry.command_line = split_at_nul(*raw);
    // An unreadable exe or cwd link leaves that path empty and keeps the entry; both reads share
    // one error code because it is never examined.
    std::error_code link_error;
    entry.executable = fs::read_symlink(it->path() / "exe", link_error);
    entry.working_dir = fs::read_symlink(it->path() / "cwd", link_error);
    entries.push_back(std::move(entry));
  }
  return entries;
}

std::vector<ProcessEntry> processes_running_from(const fs::path& folder) {
  // The trailing '/' keeps a sibling such as /games/ab from matching the folder /games/a.
  const std::string prefix = folder.string() + "/";
  std::vector<ProcessEntry> found;
  for (auto& entry : running_processes()) {
    if (entry.executable.string().starts_with(prefix)) found.push_back(std::move(entry));
  }
  return found;
}

std::vector<pid_t> game_wrappers_in(const fs::path& game_dir) {
  std::error_code error;
  // The cwd link in /proc holds a resolved path, so the folder is resolved the same way; if that
  // fails, game_dir is compared as given.
  const fs::path folder = fs::weakly_canonical(game_dir, error);
  std::vector<pid_t> found;
  for (const auto& entry : running_processes()) {
    // pid == group keeps only process group leaders.
    if (entry.pid == entry.group && !entry.working_dir.empty() &&
        entry.working_dir == (error ? game_dir : folder) && !entry.command_line.empty() &&
        entry.command_line[0] == "/bin/sh")
      found.push_back(entry.pid);
  }
  return found;
}

}  // namespace ember::test
