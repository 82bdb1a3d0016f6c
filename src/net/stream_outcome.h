#pragma once
// How a streaming GET ended, read off the agent's result: the same for one request
// and for many in flight.

#include "net/agent.h"
#include "net/stream_get.h"

namespace ember {

StreamOutcome stream_outcome_of(const TransferResult& result);

}  // namespace ember
