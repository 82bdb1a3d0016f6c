#pragma once
// One press of Play carried out, from the server's choice to the game's start.

#include "play/play_job.h"

namespace ember {

// The body of the play worker: server, account, sign-in, settings, files, runtime,
// launch. Ends with exactly one Phase::Started or Phase::Failed, or with neither once
// the reporter's record asks background work to stop (the window was closed): then no
// new step starts after the one under way, and the worker ends quietly.
void run_play(const PlayJob& job);

// Starts run_play on a new detached thread.
void start_play(PlayJob job);

}  // namespace ember
