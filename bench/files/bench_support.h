#pragma once
// Small helpers the files benchmarks share: a scratch folder, a wall clock, fast
// filler bytes and a way to run a reference tool with its output thrown away.

#include <spawn.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <fcntl.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

extern char** environ;

namespace ember::bench {

class ScratchDir {
 public:
  ScratchDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "ember-bench-XXXXXX").string();
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
  }
  ~ScratchDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

inline double seconds_of(const std::function<void()>& work) {
  const auto start = std::chrono::steady_clock::now();
  work();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Processor time used so far by this process and its waited-for children, user and
// system together.
inline double cpu_seconds() {
  double total = 0;
  for (const int who : {RUSAGE_SELF, RUSAGE_CHILDREN}) {
    rusage usage {};
    getrusage(who, &usage);
    total += static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
             static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
  }
  return total;
}

struct Side {
  std::function<void()> prepare;  // untimed, before each run
  std::function<void()> work;     // timed
};

// Medians over the rounds. `ratio` is the median of each round's ours / reference:
// the two runs of a round are neighbours in time, so a slow change of the machine's
// load disturbs it least. The processor time of a side counts the whole process and
// its children, a server thread in this process included.
struct Times {
  double ours = 0;
  double reference = 0;
  double ratio = 0;
  double cpu_ours = 0;
  double cpu_reference = 0;
};

inline double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t middle = values.size() / 2;
  return values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

// Rounds taken in turns, the reference first, so that both sides see the same load
// on a shared machine and the same warm page cache.
inline Times compare(int rounds, const Side& ours, const Side& reference) {
  std::vector<double> ours_times, reference_times, ratios, ours_cpu, reference_cpu;
  const auto timed = [](const Side& side, std::vector<double>& times, std::vector<double>& cpu) {
    side.prepare();
    const double cpu_before = cpu_seconds();
    times.push_back(seconds_of(side.work));
    cpu.push_back(cpu_seconds() - cpu_before);
  };
  for (int i = 0; i < rounds; ++i) {
    timed(reference, reference_times, reference_cpu);
    timed(ours, ours_times, ours_cpu);
    ratios.push_back(ours_times.back() / reference_times.back());
  }
  return Times{median(ours_times), median(reference_times), median(ratios), median(ours_cpu),
               median(reference_cpu)};
}

// Incompressible filler, fast enough that making a gigabyte takes a moment.
inline void fill(std::string& buffer, std::uint64_t seed) {
  std::uint64_t x = seed * 0x9E3779B97F4A7C15ull + 1;
  for (std::size_t i = 0; i + 8 <= buffer.size(); i += 8) {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    for (int b = 0; b < 8; ++b) buffer[i + b] = static_cast<char>(x >> (8 * b));
  }
}

inline void write_whole(const std::filesystem::path& path, const std::string& content) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(content.data(), static_cast<std::streamsize>(content.size()));
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

// Runs argv[0] found on PATH, standard output to /dev/null; true on exit status 0.
inline bool run_tool(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (const auto& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  const int started = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (started != 0) return false;
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return false;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace ember::bench
