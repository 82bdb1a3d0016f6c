#pragma once
// What /proc tells about other processes: who started whom, in which process group,
// with which command line and from which executable. The real-Wine test watches the
// launcher's children and finds every Wine process of its runtime with it; the stop
// tests look for what is left of a group or of the test's own children; the tests that
// run the launcher as a program of its own find the game it started.

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace ember::test {

struct ProcessEntry {
  pid_t pid = 0;
  pid_t parent = 0;
  pid_t group = 0;
  std::vector<std::string> command_line;
  std::filesystem::path executable;   // empty when it cannot be read
  std::filesystem::path working_dir;  // empty when it cannot be read
};

// Every live process; zombies and processes that end while they are read are left out.
std::vector<ProcessEntry> running_processes();

// The command line of one live process; nothing when it has ended (or is a zombie).
std::optional<std::vector<std::string>> command_line_of(pid_t pid);

// The live processes whose executable lies under `folder`.
std::vector<ProcessEntry> processes_running_from(const std::filesystem::path& folder);

// The game wrappers still running for the game folder `game_dir`, by process id: the
// launcher starts each game under a /bin/sh that leads a process group of its own and
// works in the game folder, so ending that group ends the game and what Wine started
// with it. A test that ran the launcher finds its game here instead of in the
// launcher's output.
std::vector<pid_t> game_wrappers_in(const std::filesystem::path& game_dir);

}  // namespace ember::test
