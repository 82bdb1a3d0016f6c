#include "net/stream_outcome.h"

namespace ember {

StreamOutcome stream_outcome_of(const TransferResult& result) {
  StreamOutcome outcome;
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
