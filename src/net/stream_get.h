#pragma once
// A streaming GET for downloads: the body goes to a sink as it arrives, and the call
// says how the transfer ended rather than handing back the body.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "net/api_client.h"
#include "net/transfer_sink.h"

namespace ember {

// How a streaming GET ended.
struct StreamOutcome {
  enum class Kind {
    NoAnswer,       // no response head: `error` is the no-answer sentence
    Finished,       // the whole body was delivered (or dropped by on_head)
    BrokeOff,       // the body stopped early: `error` is the client's own text
    StoppedBySink,  // on_data returned false
  };
  Kind kind = Kind::NoAnswer;
  std::uint16_t status = 0;  // set for every kind but NoAnswer
  std::string error;
};

// Streaming GET for downloads: base_url + path_and_query, with
// "Range: bytes=<range_from>-" when given; the body goes to the sink as it arrives. A
// redirect's body longer than 64 KiB ends it as NoAnswer. A stop asked for ends it
// within about a second as NoAnswer or BrokeOff, with the error "stopped".
StreamOutcome stream_get(const ApiClient& client, std::string_view path_and_query,
                         std::optional<std::uint64_t> range_from, const TransferSink& sink,
                         const StopRequested& stop_requested = {});

}  // namespace ember
