#include "net/sign_in.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <limits>
#include <optional>

#include "net/bounded_json.h"

namespace ember {

namespace {

using nlohmann::json;

// `outer`'s member `name` when that is an object, else nothing.
const json* member_object(const json& outer, const char* name) {
  if (!outer.is_object()) return nullptr;
  const auto found = outer.find(name);
  if (found == outer.end() || !found->is_object()) return nullptr;
  return &*found;
}

const json* member(const json* object, const char* name) {
  if (!object || !object->is_object()) return nullptr;
  const auto found = object->find(name);
  return found == object->end() ? nullptr : &*found;
}

std::optional<std::string> text_of(const json* value) {
  if (!value || !value->is_string()) return std::nullopt;
  return value->get<std::string>();
}

// Only a JSON integer that fits a signed 64-bit value; fractions, strings and
// unsigned values above the range count as absent.
std::optional<std::int64_t> integer_of(const json* value) {
  if (!value) return std::nullopt;
  if (value->type() == json::value_t::number_integer) return value->get<std::int64_t>();
  if (value->type() == json::value_t::number_unsigned) {
    const auto unsigned_value = value->get<std::uint64_t>();
    if (unsigned_value > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
      return std::nullopt;
    return static_cast<std::int64_t>(unsigned_value);
  }
  return std::nullopt;
}

// The first place decides whenever it holds a value of the accepted form, even an
// empty token or a zero id; the second place is read only when the first has none.
LaunchInfo read_answer(const json& answer) {
  LaunchInfo info;
  const json* session = member_object(answer, "session");
  const json* account = member_object(answer, "account");
  const json* launch = member_object(answer, "launch");

  if (auto token = text_of(member(session, "session_id")))
    info.session = *token;
  else if (auto top_token = text_of(member(&answer, "session_id")))
    info.session = *top_token;

  if (auto id = integer_of(member(session, "account_id")))
    info.account_id = *id;
  else if (auto account_id = integer_of(member(account, "account_id")))
    info.account_id = *account_id;

  if (auto host = text_of(member(launch, "host"))) info.host = *host;
  // Port 80 is the web server, never the game gateway.
  if (auto gateway = integer_of(member(launch, "gateway_port")); gateway && *gateway >= 1 &&
                                                                  *gateway != 80)
    info.gateway_port = *gateway;
  if (auto chat = integer_of(member(launch, "chat_port"))) info.chat_port = *chat;
  if (auto instance = integer_of(member(launch, "instance_id"))) info.instance_id = *instance;
  return info;
}

}  // namespace

Outcome register_account(const ApiClient& client, std::string_view username,
                         std::string_view email, std::string_view password) {
  const json body = {{"email", email}, {"password", password}, {"username", username}};
  auto answer = post_json(client, "/api/register", body);
  if (!answer) return Failure{answer.error()};
  if (answer->status == 200 || answer->status == 201) return {};
  return Failure{error_from_response(answer->status, answer->body)};
}

Result<LaunchInfo> sign_in(const ApiClient& client, std::string_view username,
                           std::string_view password) {
  const json body = {{"password", password}, {"username", username}};
  auto answer = post_json(client, "/api/login", body);
  if (!answer) return Failure{answer.error()};
  if (answer->status != 200) return Failure{error_from_response(answer->status, answer->body)};
  auto parsed = parse_bounded_json(answer->body);
  if (!parsed) return Failure{parsed.error()};
  LaunchInfo info = read_answer(*parsed);
  if (info.account_id == 0 || info.session.empty())
    return Failure{"The server did not accept the sign-in."};
  return info;
}

}  // namespace ember
