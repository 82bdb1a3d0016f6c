#pragma once
// A Wine step that the player's stop ends at once: its process group is killed by the
// closing thread itself, so nothing of the step runs on once the window has been told
// that Play stopped, whatever the worker thread is doing at that moment.

#include <chrono>
#include <optional>

#include "base/process.h"
#include "progress/shared_state.h"

namespace ember {

// Starts `command` as the leader of a process group of its own, unless a stop came
// first (nothing then), and waits for it as run_to_end_within does. A stop meanwhile
// kills the whole group; the caller tells that end by the reporter's checkpoint.
SystemResult<std::optional<FinishedProcess>> run_stoppable_within(Command command,
                                                                  std::chrono::milliseconds limit,
                                                                  const Reporter& reporter);

}  // namespace ember
