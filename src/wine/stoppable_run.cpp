#include "wine/stoppable_run.h"

#include <signal.h>

namespace ember {

SystemResult<std::optional<FinishedProcess>> run_stoppable_within(Command command,
                                                                  std::chrono::milliseconds limit,
                                                                  const Reporter& reporter) {
  command.new_process_group = true;
  const auto deadline = std::chrono::steady_clock::now() + limit;
  std::optional<SystemResult<StartedProcess>> started;
  const bool allowed = reporter.start_if_not_stopped([&]() -> PlayControl::StopAction {
    started = start_process(command);
    if (!*started) return {};
    const pid_t group = (*started)->pid;
    return [group] { ::kill(-group, SIGKILL); };
  });
  if (!allowed) return std::optional<FinishedProcess>{};
  if (!*started) return started->error();
  // Withdrawn while the ended leader still holds its number, so the stop's kill can
  // only ever reach this group.
  return std::optional<FinishedProcess>{
      finish_within(**started, deadline, [&reporter] { reporter.withdraw_stop_action(); })};
}

}  // namespace ember
