#include "net/api_client.h"

#include <nlohmann/json.hpp>

#include <optional>
#include <utility>

#include "base/text.h"
#include "net/agent.h"
#include "net/answer_members.h"
#include "net/proxy_settings.h"
#include "net/trust_anchors.h"
#include "store/local_http.h"

namespace ember {

namespace {

constexpr std::size_t GET_BODY_LIMIT = 64u * 1024 * 1024;
constexpr std::size_t POST_ANSWER_LIMIT = 10u * 1024 * 1024;

// Sends one request and reads the answer whole. A body that is too long, broken off
// or not UTF-8 reads as empty: callers then see an unparseable answer. A redirect
// whose body is too long is such an answer too, with its own status.
Result<Response> fetch_whole(const ApiClient& client, TransferRequest& request, std::size_t limit) {
  if (!client.agent) return no_answer_failure("the client is not set up");
  request.max_body_bytes = limit;
  std::string body;
  bool too_long = false;
  TransferSink sink;
  sink.on_data = [&](const char* data, std::size_t size) {
    if (body.size() + size > limit) {
      too_long = true;
      return false;
    }
    body.append(data, size);
    return true;
  };
  const TransferResult result = client.agent->perform(request, sink);
  if (result.stopped || (request.stop_requested && request.stop_requested()))
    return Failure{ErrorCode::Stopped, ""};
  if (result.end == TransferResult::End::NoAnswer && result.too_long)
    return Response{result.status, ""};
  if (result.end == TransferResult::End::NoAnswer) return no_answer_failure(result.error);
  if (result.end != TransferResult::End::Completed || too_long || !text::is_valid_utf8(body))
    body.clear();
  return Response{result.status, std::move(body)};
}

}  // namespace

ApiClient make_client(std::string_view base_url, const ClientOptions& options) {
  AgentSettings settings;
  settings.anchors_pem = trust_anchor_pem(base_url, options);
  settings.proxy = proxy_settings_from_environment();
  settings.plain_http_redirects = is_local_http_url(base_url);
  settings.connect_timeout = options.connect_timeout;
  settings.head_timeout = options.head_timeout;
  settings.stall_timeout = options.stall_timeout;

  std::string_view trimmed = base_url;
  while (trimmed.ends_with('/')) trimmed.remove_suffix(1);
  return ApiClient{std::string(trimmed), std::make_shared<const Agent>(std::move(settings)),
                   options.download_limit};
}

Result<Response> get_text(const ApiClient& client, std::string_view path,
                          const StopRequested& stop_requested) {
  TransferRequest request;
  request.url = client.base_url + std::string(path);
  request.stop_requested = stop_requested;
  return fetch_whole(client, request, GET_BODY_LIMIT);
}

Result<Response> post_json(const ApiClient& client, std::string_view path,
                           const nlohmann::json& object, const StopRequested& stop_requested) {
  std::string text;
  try {
    // The default object keeps its members sorted by key, which is the order sent.
    text = object.dump(2);
  } catch (const nlohmann::json::exception& error) {
    return Failure{ErrorCode::Internal, error.what()};
  }
  TransferRequest request;
  request.url = client.base_url + std::string(path);
  request.post_body = &text;
  request.stop_requested = stop_requested;
  return fetch_whole(client, request, POST_ANSWER_LIMIT);
}

namespace {

// The server's own reason for an answer it did not mean as success, if it gave one.
std::optional<std::string> reason_in(std::string_view body) {
  static constexpr MemberPath ERROR[] = {{"error", ""}};
  if (auto values = read_answer_members(body, ERROR);
      values && (*values)[0].kind == MemberValue::Kind::String)
    return std::move((*values)[0].text);
  return std::nullopt;
}

}  // namespace

std::string error_from_response(std::uint16_t status, std::string_view body) {
  return failure_from_response(status, body).message;
}

Failure failure_from_response(std::uint16_t status, std::string_view body) {
  auto reason = reason_in(body);
  Failure failure = Failure::answered(
      status, reason ? std::move(*reason) : "the server answered " + std::to_string(status));
  // A reason with a 4xx is the server turning this request down (a wrong password, a
  // taken name, registration closed): asking again will not change it. Anything else
  // is a server that could not serve the request as meant.
  if (reason && status >= 400 && status < 500) failure.code = ErrorCode::Refused;
  return failure;
}

std::string no_answer_message(std::string_view detail) {
  return "Cannot reach the server (" + std::string(detail) +
         "). Check your internet connection, or the server may be offline.";
}

Failure no_answer_failure(std::string_view detail) {
  return Failure{ErrorCode::Unreachable, no_answer_message(detail)};
}

}  // namespace ember
