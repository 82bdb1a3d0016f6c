#include "net/transfer_state.h"

#include <algorithm>
#include <string>
#include <string_view>

#include "base/ascii_case.h"
#include "base/time_limit_text.h"
#include "store/local_http.h"

namespace ember {
namespace {

using Clock = TransferState::Clock;

// curl's own reading of the head whose blank line has just arrived: its status, and
// whether it carries a Location to follow.
std::uint16_t head_status(CURL* curl) {
  long code = 0;
  if (curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &code) != CURLE_OK) return 0;
  return static_cast<std::uint16_t>(code);
}

// curl skips a Location with nothing in it and names no target for it, so only a
// Location with a target marks a head to follow; a 3xx without one is the answer. curl
// 7.88 leaves the line's carriage return in an empty value, hence the trim.
bool head_has_location(CURL* curl) {
  curl_header* header = nullptr;
  for (std::size_t index = 0;
       curl_easy_header(curl, "Location", index, CURLH_HEADER, -1, &header) == CURLHE_OK; ++index) {
    const std::string_view value = header->value != nullptr ? header->value : "";
    if (value.find_first_not_of(" \t\r\n") != std::string_view::npos) return true;
    if (index + 1 >= header->amount) break;
  }
  return false;
}

// The one place a sink's exception is caught on its way out: these two run inside
// curl's C callbacks, which nothing may unwind through, and every sink of every caller
// passes here. A throw stops the transfer like a false would.
bool call_head(TransferState& transfer) {
  try {
    return !transfer.sink->on_head || transfer.sink->on_head(transfer.status);
  } catch (...) {
    return false;
  }
}

bool call_data(TransferState& transfer, const char* data, std::size_t size) {
  try {
    return !transfer.sink->on_data || transfer.sink->on_data(data, size);
  } catch (...) {
    return false;
  }
}

// A request about to go out over plain http must go to this machine: a local server
// may redirect within http, but never hand the password on in clear text elsewhere.
bool plain_http_elsewhere(CURL* curl) {
  char* url = nullptr;
  if (curl_easy_getinfo(curl, CURLINFO_EFFECTIVE_URL, &url) != CURLE_OK || url == nullptr)
    return true;
  const std::string_view target(url);
  return !starts_with_ignoring_ascii_case(target, "https://") && !is_local_http_url(target);
}

// Called before each request goes out, also for every redirect followed.
int on_request_sent(void* user, char*, char*, int, int) {
  auto& transfer = *static_cast<TransferState*>(user);
  if (transfer.stop_asked()) {
    transfer.stopped = true;
    return CURL_PREREQFUNC_ABORT;
  }
  if (plain_http_elsewhere(transfer.curl)) {
    transfer.refused_plain_redirect = true;
    return CURL_PREREQFUNC_ABORT;
  }
  transfer.sent_at = Clock::now();
  transfer.waiting_for_head = true;
  transfer.in_body = false;
  transfer.redirect_status = 0;
  transfer.redirect_body = 0;
  return CURL_PREREQFUNC_OK;
}

bool came_over_http2(CURL* curl) {
  long version = 0;
  return curl_easy_getinfo(curl, CURLINFO_HTTP_VERSION, &version) == CURLE_OK &&
         version == CURL_HTTP_VERSION_2_0;
}

std::size_t on_header(char* buffer, std::size_t size, std::size_t count, void* user) {
  auto& transfer = *static_cast<TransferState*>(user);
  const std::size_t length = size * count;
  const std::string_view line(buffer, length);
  if (line == "\r\n" || line == "\n") {
    const std::uint16_t status = head_status(transfer.curl);
    if (status < 200) return length;  // 1xx: the real head is still to come
    transfer.waiting_for_head = false;
    // A redirect's body is read before it is followed, and may go silent like any
    // other: the stall bound watches it from here.
    transfer.in_body = true;
    transfer.last_byte_at = Clock::now();
    if (status >= 300 && status < 400 && head_has_location(transfer.curl)) {
      transfer.redirect_status = status;
      return length;
    }
    transfer.answered = true;
    transfer.status = status;
    transfer.multiplexed = came_over_http2(transfer.curl);
    if (!call_head(transfer)) {
      transfer.stopped_in_head = true;
      return 0;
    }
  }
  return length;
}

// Counts a piece of a body against its bound; false once it is passed. A redirect's body
// has its own small bound (and there are at most MAX_REDIRECTS of them); the request's
// bound is the answer's, which may be an exact signed length that a redirect's page on
// the way must not eat into.
bool within_bounds(TransferState& transfer, std::size_t length) {
  if (!transfer.answered) {
    transfer.redirect_body += length;
    if (transfer.redirect_body > REDIRECT_BODY_LIMIT) {
      transfer.bound_passed = REDIRECT_BODY_LIMIT;
      return false;
    }
    return true;
  }
  transfer.answer_read += length;
  if (transfer.max_body_bytes && transfer.answer_read > *transfer.max_body_bytes) {
    transfer.bound_passed = *transfer.max_body_bytes;
    return false;
  }
  return true;
}

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto& transfer = *static_cast<TransferState*>(user);
  const std::size_t length = size * count;
  transfer.last_byte_at = Clock::now();
  if (transfer.stop_asked()) {
    transfer.stopped = true;
    return 0;
  }
  if (!within_bounds(transfer, length)) {
    transfer.too_long = true;
    return 0;
  }
  if (!transfer.answered) return length;  // a redirect's body, thrown away
  if (transfer.received) *transfer.received += length;
  for (std::size_t at = 0; at < length; at += MAX_CHUNK) {
    if (!call_data(transfer, data + at, std::min(MAX_CHUNK, length - at))) {
      transfer.stopped_in_data = true;
      return 0;
    }
  }
  if (transfer.pace) transfer.pace();
  return length;
}

// curl calls this about once a second even while nothing arrives (also while it
// connects and shakes hands), which is what both limits and the stop need. A body may
// take as long as it needs, but not go silent (a changed network, a dropped NAT entry,
// a suspend): then the attempt ends, and a file download resumes it with Range.
int on_progress(void* user, curl_off_t, curl_off_t read_now, curl_off_t, curl_off_t) {
  auto& transfer = *static_cast<TransferState*>(user);
  if (transfer.stop_asked()) {
    transfer.stopped = true;
    return 1;
  }
  // curl's own count of the body's bytes as they came over the wire: should it ever
  // read a redirect's body without handing it over, this still bounds it.
  if (transfer.redirect_status != 0 && !transfer.answered &&
      static_cast<std::uint64_t>(read_now) > REDIRECT_BODY_LIMIT) {
    transfer.too_long = true;
    transfer.bound_passed = REDIRECT_BODY_LIMIT;
    return 1;
  }
  return transfer.past_a_limit(Clock::now()) ? 1 : 0;
}

// Never follow a redirect from https down to plain http; a local development server
// over http may redirect within http.
const char* redirect_protocols(const AgentSettings& settings) {
  return settings.plain_http_redirects ? "http,https" : "https";
}

// The options every request of this agent shares: who we are, which protocols and
// redirects, how long to wait for a connection, and whom to trust.
void set_agent_options(CURL* curl, const AgentSettings& settings, char* error_buffer) {
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error_buffer);
  curl_easy_setopt(curl, CURLOPT_USERAGENT, USER_AGENT);
  // HTTP/2 where the server offers it during the TLS handshake; plain http and
  // servers that offer nothing stay on HTTP/1.1.
  curl_easy_setopt(curl, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_2TLS));
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  // Redirects are followed by aim_at_redirect, which narrows the protocols to these.
  curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, redirect_protocols(settings));
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS,
                   static_cast<long>(settings.connect_timeout.count()));
  curl_easy_setopt(curl, CURLOPT_BUFFERSIZE, static_cast<long>(MAX_CHUNK));
  // Keep-alive probes let the system notice a peer that vanished without a word.
  curl_easy_setopt(curl, CURLOPT_TCP_KEEPALIVE, 1L);
  curl_easy_setopt(curl, CURLOPT_TCP_KEEPIDLE, 30L);
  curl_easy_setopt(curl, CURLOPT_TCP_KEEPINTVL, 15L);

  // Only the anchors chosen for this base: the compiled-in default bundle and
  // folder are cleared so the system store never takes part. curl keeps a copy of
  // the blob's description; the text itself lives as long as the agent.
  curl_easy_setopt(curl, CURLOPT_CAINFO, nullptr);
  curl_easy_setopt(curl, CURLOPT_CAPATH, nullptr);
  curl_blob anchors{const_cast<char*>(settings.anchors_pem.data()), settings.anchors_pem.size(),
                    CURL_BLOB_NOCOPY};
  curl_easy_setopt(curl, CURLOPT_CAINFO_BLOB, &anchors);
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);

  curl_easy_setopt(curl, CURLOPT_PROXY, settings.proxy.proxy.c_str());
  curl_easy_setopt(curl, CURLOPT_NOPROXY, settings.proxy.no_proxy.c_str());
  curl_easy_setopt(curl, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
}

// Hooks the callbacks above into the request, all sharing `transfer`.
void watch_transfer(CURL* curl, TransferState& transfer) {
  curl_easy_setopt(curl, CURLOPT_PREREQFUNCTION, on_request_sent);
  curl_easy_setopt(curl, CURLOPT_PREREQDATA, &transfer);
  curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, on_header);
  curl_easy_setopt(curl, CURLOPT_HEADERDATA, &transfer);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &transfer);
  curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, on_progress);
  curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &transfer);
}

// The options of this one request: its URL, a JSON body, a range, a speed limit.
HeaderList set_request_options(CURL* curl, const TransferRequest& request) {
  HeaderList headers;
  curl_easy_setopt(curl, CURLOPT_URL, request.url.c_str());
  if (request.post_body) {
    headers.reset(curl_slist_append(nullptr, "Content-Type: application/json; charset=utf-8"));
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers.get());
    curl_easy_setopt(curl, CURLOPT_POST, 1L);
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, request.post_body->data());
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE,
                     static_cast<curl_off_t>(request.post_body->size()));
  }
  if (request.range_from) {
    const std::string range = std::to_string(*request.range_from) + "-" +
                              (request.range_last ? std::to_string(*request.range_last) : "");
    curl_easy_setopt(curl, CURLOPT_RANGE, range.c_str());
  }
  // A small body needs no large receive buffer, and with many transfers in flight
  // the buffers are most of the memory.
  if (request.expected_bytes) {
    const auto buffer = std::clamp<std::uint64_t>(*request.expected_bytes, 16 * 1024, MAX_CHUNK);
    curl_easy_setopt(curl, CURLOPT_BUFFERSIZE, static_cast<long>(buffer));
  }
  if (request.max_bytes_per_second) {
    curl_easy_setopt(curl, CURLOPT_MAX_RECV_SPEED_LARGE,
                     static_cast<curl_off_t>(*request.max_bytes_per_second));
    // Pieces of at most a quarter second's worth, so a sink that paces itself never
    // holds one piece for long.
    const auto piece =
        std::clamp<std::uint64_t>(*request.max_bytes_per_second / 4, 1024, MAX_CHUNK);
    curl_easy_setopt(curl, CURLOPT_BUFFERSIZE, static_cast<long>(piece));
  }
  return headers;
}

}  // namespace

bool TransferState::past_a_limit(Clock::time_point now) {
  if (waiting_for_head && now - sent_at > head_timeout) {
    head_deadline_passed = true;
    return true;
  }
  if (in_body && now - last_byte_at > stall_timeout) {
    stall_limit_passed = true;
    return true;
  }
  return false;
}

bool TransferState::stop_asked() {
  try {
    return stop_requested && stop_requested();
  } catch (...) {
    return true;
  }
}

void TransferState::held_back_for(Clock::duration pause) {
  sent_at += pause;
  last_byte_at += pause;
}

HeaderList prepare_transfer(CURL* curl, const AgentSettings& settings, TransferState& transfer,
                            const TransferRequest& request) {
  transfer.curl = curl;
  transfer.head_timeout = settings.head_timeout;
  transfer.stall_timeout = settings.stall_timeout;
  transfer.posting = request.post_body != nullptr;
  transfer.max_body_bytes = request.max_body_bytes;
  transfer.stop_requested = request.stop_requested;
  set_agent_options(curl, settings, transfer.error_buffer);
  watch_transfer(curl, transfer);
  // After the agent's options: a download limit replaces the agent's buffer size.
  return set_request_options(curl, request);
}

bool aim_at_redirect(CURL* curl, TransferState& transfer, CURLcode& code,
                     const AgentSettings& settings) {
  if (code != CURLE_OK || transfer.answered || transfer.redirect_status == 0) return false;
  if (transfer.redirects >= MAX_REDIRECTS) {
    transfer.too_many_redirects = true;
    code = CURLE_TOO_MANY_REDIRECTS;
    return false;
  }
  // curl names the target it would have gone to, resolved against the request's URL.
  char* named = nullptr;
  if (curl_easy_getinfo(curl, CURLINFO_REDIRECT_URL, &named) != CURLE_OK || named == nullptr) {
    code = CURLE_WEIRD_SERVER_REPLY;
    return false;
  }
  const std::string target(named);
  ++transfer.redirects;
  curl_easy_setopt(curl, CURLOPT_URL, target.c_str());
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, redirect_protocols(settings));
  // As browsers do, and curl would: after 301, 302 and 303 a POST goes on as a GET;
  // 307 and 308 send it again.
  const std::uint16_t status = transfer.redirect_status;
  if (transfer.posting && (status == 301 || status == 302 || status == 303)) {
    curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
    transfer.posting = false;
  }
  return true;
}

TransferResult result_of(const TransferState& transfer, CURLcode code,
                         const AgentSettings& settings) {
  using End = TransferResult::End;
  TransferResult result;
  result.status = transfer.answered   ? transfer.status
                  : transfer.too_long ? transfer.redirect_status
                                      : 0;
  result.too_long = transfer.too_long;
  result.stopped = transfer.stopped;
  const bool completed = code == CURLE_OK;
  if (!transfer.answered)
    result.end = End::NoAnswer;
  else if (transfer.stopped_in_data || transfer.too_long)
    result.end = End::StoppedInData;
  else if (completed)
    result.end = End::Completed;
  else if (transfer.stopped_in_head)
    result.end = End::StoppedInHead;
  else
    result.end = End::BrokeOff;
  if (completed) return result;
  if (transfer.stopped)
    result.error = "stopped";
  else if (transfer.too_long)
    result.error = std::string(transfer.answered ? "the answer" : "the server's redirect") +
                   " is longer than the " + std::to_string(transfer.bound_passed) +
                   " bytes it may have";
  else if (transfer.too_many_redirects)
    result.error = "Maximum (" + std::to_string(MAX_REDIRECTS) + ") redirects followed";
  else if (transfer.head_deadline_passed)
    result.error =
        "no response from the server within " + describe_time_limit(settings.head_timeout);
  else if (transfer.stall_limit_passed)
    result.error = "no data from the server for " + describe_time_limit(settings.stall_timeout);
  else if (transfer.refused_plain_redirect)
    result.error = "refused to follow a plain http redirect away from this machine";
  else if (transfer.error_buffer[0] != '\0')
    result.error = transfer.error_buffer;
  else
    result.error = curl_easy_strerror(code);
  return result;
}

}  // namespace ember
