/*
 * Turns the launcher's progress reports into log lines with step durations. A step that begins
 * writes its line and starts a timer. The next step, a failure shown or the game's start closes it
 * with a "done in" line. A mutex serialises both note calls, so the current step and its start
 * time stay consistent across threads. start_launcher_log wires one shared PhaseLog to both
 * observers of the shared state.
 */
#include "play/phase_log.h"

#include <unistd.h>

#include <cstdio>
#include <memory>
#include <utility>

#include "play/play_job.h"
#include "store/launcher_log.h"

namespace ember {

namespace {

std::string seconds_text(PhaseLog::Clock::duration elapsed) {
  char text[32];
  std::snprintf(text, sizeof text, "%.3f s", std::chrono::duration<double>(elapsed).count());
  return text;
}

}  // namespace

PhaseLog::PhaseLog(Writer write, std::function<Clock::time_point()> clock)
    : write_(std::move(write)), clock_(std::move(clock)) {}

// Does nothing between steps, so a failure shown after the game started writes no second "done"
// line.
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

void PhaseLog::note(const StepBegun& step) {
  std::lock_guard lock(mutex_);
  std::string line = "step: " + step.name;
  if (step.listed) line += " (" + std::to_string(*step.listed) + " listed)";
  begin_step(step.name, line, clock_());
}

void PhaseLog::note(const Phase& phase) {
  std::lock_guard lock(mutex_);
  // A busy sentence, a file checked and a download's progress are the steps' own
  // progress: the steps mark their beginnings themselves.
  if (const auto* downloading = phase.get_if<Phase::Downloading>()) {
    // Only a retry is logged here; plain download progress writes nothing.
    if (const auto& retry = downloading->retry)
      write_("download retry: " + downloading->file + " (retry " + std::to_string(retry->count) +
             ": " + retry->cause + ")");
  } else if (const auto* failed = phase.get_if<Phase::Failed>()) {
    end_step(clock_());
    write_("shown: " + failed->text);
  } else if (phase.is<Phase::Started>()) {
    end_step(clock_());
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
  // This PhaseLog is shared by both observers, so it stays alive as long as either observer is
  // kept.
  auto log = std::make_shared<PhaseLog>([](std::string_view line) { log_line(line); });
  state.set_phase_observer([log](const Phase& phase) { log->note(phase); });
  state.set_step_observer([log](const StepBegun& step) { log->note(step); });
}

}  // namespace ember
