#include "net/stream_outcome.h"

namespace ember {

StreamOutcome stream_outcome_of(const TransferResult& result) {
  using End = TransferResult::End;
  StreamOutcome outcome;
  if (result.end == End::NoAnswer) {
    outcome.kind = StreamOutcome::Kind::NoAnswer;
    // Nobody reads why a stopped transfer ended; the word is the one stop_all gives.
    outcome.error = result.stopped ? result.error : no_answer_message(result.error);
    return outcome;
  }
  outcome.status = result.status;
  switch (result.end) {
    case End::StoppedInData: outcome.kind = StreamOutcome::Kind::StoppedBySink; break;
    case End::Completed:
    case End::StoppedInHead: outcome.kind = StreamOutcome::Kind::Finished; break;
    case End::NoAnswer:
    case End::BrokeOff:
      outcome.kind = StreamOutcome::Kind::BrokeOff;
      outcome.error = result.error;
      break;
  }
  return outcome;
}

}  // namespace ember
