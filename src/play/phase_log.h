#pragma once
// The launcher's log of a Play: each step as it begins (marked by the step itself) and
// how long it took, every failure shown (the one a Play ended with among them), each
// retry of a download with its cause, and the game's start. Everything is taken from
// fields, never from the words the screen shows.

#include <chrono>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>

#include "progress/shared_state.h"

namespace ember {

class PhaseLog {
 public:
  using Clock = std::chrono::steady_clock;
  using Writer = std::function<void(std::string_view)>;

  explicit PhaseLog(Writer write, std::function<Clock::time_point()> clock = Clock::now);

  // Safe to call from any thread.
  void note(const Phase& phase);
  void note(const StepBegun& step);

 private:
  void begin_step(std::string step, std::string_view line, Clock::time_point now);
  void end_step(Clock::time_point now);

  std::mutex mutex_;
  Writer write_;
  std::function<Clock::time_point()> clock_;
  std::string step_;  // empty between steps
  Clock::time_point step_started_;
};

// Opens `launcher.log` in `data_folder` (keeping the previous run's as
// `launcher.log.1`), writes the start line and has every phase stored in `state` and
// every step begun there logged.
// A log that cannot be opened only says so on standard error.
void start_launcher_log(SharedState& state, const std::filesystem::path& data_folder);

}  // namespace ember
