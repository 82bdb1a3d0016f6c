#pragma once
// What a Play press does: check the form, then hand a PlayJob to a new worker.

#include <vector>

#include "play/play_job.h"
#include "ui/app/launcher_app.h"

namespace ember {

// The job for the current fields, with the given servers.
PlayJob build_play_job(const LauncherApp& app, std::vector<std::string> servers);

// Validates the form. A failed check is stored as Phase::Failed with nothing sent;
// otherwise reports the first busy sentence and starts the worker through the app's
// services, without waiting.
void form_action(LauncherApp& app);

// The automatic sign-in of end-to-end runs: with "user:password" in `value`, fills the
// fields, switches to sign-in mode and runs the form action. Returns whether it did.
bool run_test_login(LauncherApp& app, const char* value);

}  // namespace ember
