#include "play/phase_log.h"

#include <unistd.h>

#include <cstdio>
#include <memory>
#include <utility>

#include "play/play_job.h"
#include "store/launcher_log.h"

namespace ember {

namespace {

// What a download reports for a failed attempt: "<path> (retry N: cause)".
constexpr std::string_view RETRY_MARK = " (retry ";

constexpr const char* CHECKING_STEP = "verifying files";
constexpr const char* DOWNLOADING_STEP = "downloading files";

std::string seconds_text(PhaseLog::Clock::duration elapsed) {
  char text[32];
  std::snprintf(text, sizeof text, "%.3f s", std::chrono::duration<double>(elapsed).count());
  return text;
}

}  // namespace

PhaseLog::PhaseLog(Writer write, std::function<Clock::time_point()> clock)
    : write_(std::move(write)), clock_(std::move(clock)) {}

void PhaseLog::end_step(Clock::time_point now) {
  if (step_.empty()) return;
  write_("done in " + seconds_text(now - step_started_) + ": " + step_);
  step_.clear();
}

void PhaseLog::begin_step(std::string step, std::string_view line, Clock::time_point now) {
  end_step(now);
  step_ = std::move(step);
  step_started_ = now;
  write_(line);
}

void PhaseLog::note(const Phase& phase) {
  std::lock_guard lock(mutex_);
  const Clock::time_point now = clock_();
  if (const auto* busy = phase.get_if<Phase::Busy>()) {
    // A sentence that goes on from the step's own ("Unpacking the Windows runtime...
    // 40%") is progress within it, not a step of its own.
    if (!step_.empty() && busy->text.starts_with(step_)) return;
    begin_step(busy->text, "step: " + busy->text, now);
  } else if (const auto* checking = phase.get_if<Phase::Checking>()) {
    if (step_ != CHECKING_STEP)
      begin_step(CHECKING_STEP,
                 "step: " + std::string(CHECKING_STEP) + " (" + std::to_string(checking->count) +
                     " listed)",
                 now);
  } else if (const auto* downloading = phase.get_if<Phase::Downloading>()) {
    if (step_ != DOWNLOADING_STEP)
      begin_step(DOWNLOADING_STEP, "step: " + std::string(DOWNLOADING_STEP), now);
    if (downloading->file.find(RETRY_MARK) != std::string::npos)
      write_("download retry: " + downloading->file);
  } else if (const auto* failed = phase.get_if<Phase::Failed>()) {
    end_step(now);
    write_("shown: " + failed->text);
  } else if (phase.is<Phase::Started>()) {
    end_step(now);
    write_("game started");
  }
}

void start_launcher_log(SharedState& state, const std::filesystem::path& data_folder) {
  if (const Outcome opened = launcher_log().open(data_folder); !opened) {
    std::fprintf(stderr, "%s\n", opened.error().c_str());
    return;
  }
  log_line(std::string("Emberfallow launcher ") + LAUNCHER_VERSION + " started (pid " +
           std::to_string(::getpid()) + ")");
  auto log = std::make_shared<PhaseLog>([](std::string_view line) { log_line(line); });
  state.set_phase_observer([log](const Phase& phase) { log->note(phase); });
}

}  // namespace ember
