#include "net/agent.h"
#include "net/api_client.h"

namespace ember {

StreamOutcome stream_get(const ApiClient& client, std::string_view path_and_query,
                         std::optional<std::uint64_t> range_from, const TransferSink& sink) {
  StreamOutcome outcome;
  if (!client.agent) {
    outcome.error = no_answer_message("the client is not set up");
    return outcome;
  }
  TransferRequest request;
  request.url = client.base_url + std::string(path_and_query);
  request.range_from = range_from;
  request.max_bytes_per_second = client.download_limit;
  const TransferResult result = client.agent->perform(request, sink);

  if (!result.answered) {
    outcome.kind = StreamOutcome::Kind::NoAnswer;
    outcome.error = no_answer_message(result.error);
    return outcome;
  }
  outcome.status = result.status;
  if (result.stopped_in_data) {
    outcome.kind = StreamOutcome::Kind::StoppedBySink;
  } else if (result.completed || result.stopped_in_head) {
    outcome.kind = StreamOutcome::Kind::Finished;
  } else {
    outcome.kind = StreamOutcome::Kind::BrokeOff;
    outcome.error = result.error;
  }
  return outcome;
}

}  // namespace ember
