#pragma once
// What one libcurl transfer needs besides its handle: the callbacks that hand its head
// and body to a sink, the limits on silence, and the options every request of an agent
// shares. The single request of Agent::perform and the many of ConcurrentGets both
// run on these.

#include <curl/curl.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "net/agent.h"
#include "net/transfer_sink.h"

namespace ember {

struct TransferState {
  using Clock = std::chrono::steady_clock;

  CURL* curl = nullptr;
  const TransferSink* sink = nullptr;
  std::chrono::milliseconds head_timeout{};
  std::chrono::milliseconds stall_timeout{};
  Clock::time_point sent_at{};
  // Of the last byte of any answer, redirects included, or its head's end.
  Clock::time_point last_byte_at{};
  bool waiting_for_head = false;
  bool in_body = false;  // a head has ended: now its body, or the redirect's, flows
  bool head_deadline_passed = false;
  bool stall_limit_passed = false;
  bool answered = false;
  bool multiplexed = false;  // the answer came over HTTP/2
  std::uint16_t status = 0;
  bool stopped_in_head = false;
  bool stopped_in_data = false;
  bool refused_plain_redirect = false;
  std::uint64_t* received = nullptr;  // when set, counts every body byte handed over
  std::function<void()> pace;         // when set, called after each piece of the body
  char error_buffer[CURL_ERROR_SIZE] = {};

  // Redirects are followed here rather than by curl, which would read a redirect's body
  // to its end without a byte reaching us: a server that sends one without end held a
  // request for ever. Each body passes through on_body and is counted.
  bool posting = false;               // the next request carries the POST body
  std::uint16_t redirect_status = 0;  // of the head just ended, when it is a redirect
  int redirects = 0;                  // followed so far
  bool too_many_redirects = false;
  std::uint64_t redirect_body = 0;  // bytes of the redirect's body now arriving
  std::uint64_t answer_read = 0;    // bytes of the answer's body
  std::optional<std::uint64_t> max_body_bytes;
  bool too_long = false;
  std::uint64_t bound_passed = 0;  // the bound a body passed, when too_long
  std::function<bool()> stop_requested;
  bool stopped = false;

  // True once the transfer has waited too long for a head or a body has gone silent;
  // the flag that says which is set.
  bool past_a_limit(Clock::time_point now);
  // Asks the request's stop, when it has one; a stop that throws counts as asked.
  bool stop_asked();
  // Time the caller held every transfer back (the player's speed limit) is no silence.
  void held_back_for(Clock::duration pause);
};

struct HeaderListDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using HeaderList = std::unique_ptr<curl_slist, HeaderListDeleter>;

// The agent's options, the callbacks sharing `transfer`, and this request's own.
// curl copies the strings it is given but not the header list, so the list comes back
// to live until the request is over.
HeaderList prepare_transfer(CURL* curl, const AgentSettings& settings, TransferState& transfer,
                            const TransferRequest& request);

// Called when curl has ended one request of the transfer. When that was a redirect
// to follow, the handle now asks for its target, and the caller performs it again: true.
// Otherwise false, and `code` names why a redirect is not followed (too many, or no
// target curl could name).
bool aim_at_redirect(CURL* curl, TransferState& transfer, CURLcode& code,
                     const AgentSettings& settings);

// The request's end as the caller sees it; a limit of ours that ended it is named
// before curl's own words, which would only say the transfer was aborted.
TransferResult result_of(const TransferState& transfer, CURLcode code,
                         const AgentSettings& settings);

}  // namespace ember
