/*
 * Builds one ranged, speed-limited GET request from the client and runs it on the client's agent.
 * The agent's result is turned into a StreamOutcome.
 */
#include "net/stream_get.h"

#include "net/agent.h"
#include "net/stream_outcome.h"

namespace ember {

StreamOutcome stream_get(const ApiClient& client, std::string_view path_and_query,
                         std::optional<std::uint64_t> range_from, const TransferSink& sink,
                         const StopRequested& stop_requested) {
  // Without an agent, no request is made and the outcome stays NoAnswer.
  if (!client.agent) {
    StreamOutcome outcome;
    outcome.error = no_answer_message("the client is not set up");
    return outcome;
  }
  TransferRequest request;
  request.url = client.base_url + std::string(path_and_query);
  request.range_from = range_from;
  request.max_bytes_per_second = client.download_limit;
  request.stop_requested = stop_requested;
  return stream_outcome_of(client.agent->perform(request, sink));
}

}  // namespace ember
