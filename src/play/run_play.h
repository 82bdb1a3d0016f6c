#pragma once
// One press of Play carried out, from the server's choice to the game's start.

#include "play/play_job.h"

namespace ember {

// The body of the play worker, a table of steps: server, account, sign-in, settings,
// files, runtime, prefix, launch. Ends with exactly one Phase::Started or Phase::Failed,
// or with neither once the job's control was stopped (the window was closed): then no
// new step starts after the one under way, and the worker ends quietly.
void run_play(const PlayJob& job);

// Starts run_play on a thread of the job's owner, whose stop also stops the Play.
void start_play(PlayJob job);

}  // namespace ember
