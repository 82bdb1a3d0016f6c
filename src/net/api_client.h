#pragma once
// One configured HTTP client bound to one server base URL. Every status code comes
// back as an ordinary response; only "no answer at all" is a failure.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "base/result.h"

namespace ember {

// Certificates the client may trust, as PEM text. Production uses the built-in
// values; tests hand in authorities they made themselves.
struct TrustAnchors {
  std::string private_authority_pem;  // for https bases whose host is an IP literal
  std::string public_roots_pem;       // for every other base
};

struct ClientOptions {
  std::optional<TrustAnchors> anchors;  // absent: the built-in ones
  std::chrono::milliseconds connect_timeout{10'000};
  std::chrono::milliseconds head_timeout{30'000};  // request sent -> response head
  std::optional<std::uint64_t> download_limit;     // bytes per second for file downloads
  // A body that brings nothing for this long has gone silent (a changed network, a NAT
  // entry dropped, a suspend): the attempt ends instead of waiting forever.
  std::chrono::milliseconds stall_timeout{60'000};
};

class Agent;  // the libcurl configuration shared by copies of one client

struct ApiClient {
  std::string base_url;  // no trailing "/"
  std::shared_ptr<const Agent> agent;
  std::optional<std::uint64_t> download_limit;  // bytes per second for stream_get; none: no cap
};

ApiClient make_client(std::string_view base_url, const ClientOptions& options = {});

struct Response {
  std::uint16_t status = 0;
  std::string body;
};

// A request's stop: asked about once a second while the request is under way, whatever
// the server sends or leaves unsent; once it answers true the request ends within about
// a second as Failure{ErrorCode::Stopped}. Empty: the request runs to its end.
using StopRequested = std::function<bool()>;

// GET base_url + path; the body is read whole (64 MiB at most, UTF-8, else empty). Each
// redirect's body on the way may have 64 KiB: one longer comes back as that redirect's
// status with an empty body.
Result<Response> get_text(const ApiClient& client, std::string_view path,
                          const StopRequested& stop_requested = {});

// POST the object pretty-printed with keys in ascending order; 10 MiB answer limit,
// counted as get_text counts its own.
Result<Response> post_json(const ApiClient& client, std::string_view path,
                           const nlohmann::json& object, const StopRequested& stop_requested = {});

// The net layer's sentences, worded here alone.

// The failure for an answer whose status the caller does not accept: the server's own
// "error" text when the body has one, else "the server answered {status}". Refused when
// the server gave its reason with a 4xx, else ServerAnswered; the status is kept.
Failure failure_from_response(std::uint16_t status, std::string_view body);
// Its sentence alone.
std::string error_from_response(std::uint16_t status, std::string_view body);

// The failure (Unreachable) of a request that got no answer; `detail` is the client's
// own text.
Failure no_answer_failure(std::string_view detail);
// Its sentence alone, for the transfers that report how they ended rather than fail.
std::string no_answer_message(std::string_view detail);

}  // namespace ember
