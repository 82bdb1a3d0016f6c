#include "net/sign_in.h"

#include <nlohmann/json.hpp>

#include <cstdint>

#include "net/answer_members.h"
#include "net/server_paths.h"

namespace ember {

namespace {

using nlohmann::json;

// Where each value of the answer is looked for; the token and the account id each have
// a second place, read only when the first holds no value of the accepted form.
enum Slot : std::size_t {
  SessionToken,
  TopToken,
  SessionAccountId,
  AccountAccountId,
  Host,
  GatewayPort,
  ChatPort,
  InstanceId,
};
constexpr MemberPath ANSWER_PATHS[] = {
    {"session", "session_id"}, {"session_id", ""},        {"session", "account_id"},
    {"account", "account_id"}, {"launch", "host"},        {"launch", "gateway_port"},
    {"launch", "chat_port"},   {"launch", "instance_id"},
};

const std::string* text_of(const MemberValue& value) {
  return value.kind == MemberValue::Kind::String ? &value.text : nullptr;
}

const std::int64_t* integer_of(const MemberValue& value) {
  return value.kind == MemberValue::Kind::Integer ? &value.integer : nullptr;
}

// The first place decides whenever it holds a value of the accepted form, even an
// empty token or a zero id; the second place is read only when the first has none.
LaunchInfo launch_info_of(const std::vector<MemberValue>& values) {
  LaunchInfo info;
  if (auto token = text_of(values[SessionToken]))
    info.session = *token;
  else if (auto top_token = text_of(values[TopToken]))
    info.session = *top_token;

  if (auto id = integer_of(values[SessionAccountId]))
    info.account_id = *id;
  else if (auto account_id = integer_of(values[AccountAccountId]))
    info.account_id = *account_id;

  if (auto host = text_of(values[Host])) info.host = *host;
  // Port 80 is the web server, never the game gateway.
  if (auto gateway = integer_of(values[GatewayPort]); gateway && *gateway >= 1 && *gateway != 80)
    info.gateway_port = *gateway;
  if (auto chat = integer_of(values[ChatPort])) info.chat_port = *chat;
  if (auto instance = integer_of(values[InstanceId])) info.instance_id = *instance;
  return info;
}

}  // namespace

Outcome register_account(const ApiClient& client, std::string_view username, std::string_view email,
                         std::string_view password, const StopRequested& stop_requested) {
  const json body = {{"email", email}, {"password", password}, {"username", username}};
  auto answer = post_json(client, server_paths::REGISTER, body, stop_requested);
  if (!answer) return answer.failure();
  if (answer->status == 200 || answer->status == 201) return {};
  return failure_from_response(answer->status, answer->body);
}

Result<LaunchInfo> sign_in(const ApiClient& client, std::string_view username,
                           std::string_view password, const StopRequested& stop_requested) {
  const json body = {{"password", password}, {"username", username}};
  auto answer = post_json(client, server_paths::LOGIN, body, stop_requested);
  if (!answer) return answer.failure();
  if (answer->status != 200) return failure_from_response(answer->status, answer->body);
  return read_sign_in_answer(answer->body);
}

Result<LaunchInfo> read_sign_in_answer(std::string_view body) {
  auto values = read_answer_members(body, ANSWER_PATHS);
  if (!values) return values.failure();
  LaunchInfo info = launch_info_of(*values);
  if (info.account_id == 0 || info.session.empty())
    return Failure{ErrorCode::Refused, "The server did not accept the sign-in."};
  return info;
}

}  // namespace ember
