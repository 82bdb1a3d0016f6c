#pragma once
// Small helpers the benchmarks share: rounds that alternate the two sides, a wall
// clock, and a way to run a reference tool with its output thrown away; the scratch
// folder, the filler bytes and the child processes are the tests' own.
//
// The rounds are our own rather than Google Benchmark's: it runs every repetition of
// one case before the next, so a machine whose load changes during the run (other
// builds, a thermal limit) slows one side more than the other and biases the ratio.
// Here the launcher's code and the reference tool take turns in each round.

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "base/process.h"
#include "byte_pattern.h"
#include "child_process.h"
#include "temp_dir.h"

namespace ember::bench {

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
    rusage usage{};
    getrusage(who, &usage);
    total += static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
             static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
  }
  return total;
}

struct Side {
  std::function<void()> prepare;  // untimed, before each run
  std::function<void()> work;     // timed
  // Run right after `work`, outside the wall time but inside the processor time: a
  // second tool that the reference needs to match what the launcher does in one go.
  std::function<void()> follow;
};

// One figure over the rounds.
struct Series {
  std::vector<double> values;

  double median() const {
    std::vector<double> sorted = values;
    std::sort(sorted.begin(), sorted.end());
    const std::size_t middle = sorted.size() / 2;
    if (sorted.empty()) return 0;
    return sorted.size() % 2 == 1 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2;
  }
  double low() const {
    return values.empty() ? 0 : *std::min_element(values.begin(), values.end());
  }
  double high() const {
    return values.empty() ? 0 : *std::max_element(values.begin(), values.end());
  }
};

// `ratio` holds each round's ours / reference: the two runs of a round are neighbours
// in time, so a slow change of the machine's load disturbs it least. The processor
// time of a side counts the whole process and its waited-for children, a server
// thread in this process included.
struct Times {
  Series ours;
  Series reference;
  Series ratio;
  Series cpu_ours;
  Series cpu_reference;
  Series cpu_ratio;
};

// Rounds in which the two sides take turns, the first side alternating from round to
// round, so that neither always meets a cache the other has just warmed or a disk
// still busy with the other's writes. Before each timed run the system writes back
// every dirty page, so no run pays for the writes of the one before.
inline Times compare(int rounds, const Side& ours, const Side& reference) {
  Times times;
  const auto timed = [](const Side& side, Series& wall, Series& cpu) {
    if (side.prepare) side.prepare();
    ::sync();
    const double cpu_before = cpu_seconds();
    wall.values.push_back(seconds_of(side.work));
    if (side.follow) side.follow();
    cpu.values.push_back(cpu_seconds() - cpu_before);
  };
  for (int i = 0; i < rounds; ++i) {
    if (i % 2 == 0) {
      timed(reference, times.reference, times.cpu_reference);
      timed(ours, times.ours, times.cpu_ours);
    } else {
      timed(ours, times.ours, times.cpu_ours);
      timed(reference, times.reference, times.cpu_reference);
    }
    times.ratio.values.push_back(times.ours.values.back() / times.reference.values.back());
    times.cpu_ratio.values.push_back(times.cpu_ours.values.back() /
                                     times.cpu_reference.values.back());
  }
  return times;
}

// "  label   median 1.234 s  (1.200 to 1.300)", values multiplied by `scale`.
inline void print_series(const char* label, const Series& series, const char* unit = "s",
                         double scale = 1.0, const char* goal = "") {
  std::printf("  %-22s median %8.3f %s  (spread %.3f to %.3f)%s\n", label, series.median() * scale,
              unit, series.low() * scale, series.high() * scale, goal);
}

// Runs argv[0] found on PATH, standard output to /dev/null; true on exit status 0.
inline bool run_tool(const std::vector<std::string>& args) {
  Command command = test::command_of(args, environment_of_this_process());
  command.out = Stdio::null();
  const auto finished = run_to_end(command);
  return finished && finished->status.success();
}

}  // namespace ember::bench
