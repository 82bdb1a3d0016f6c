/*
 * Reads each server answer by building the full JSON tree with the strict document reader, where a
 * repeated key keeps its last value. Members are then picked through lookups that turn a missing
 * parent, a wrong type or an out-of-range number into nothing. Each answer starts from a default
 * record and sets only the fields found and of the right type.
 */
#include "answers_by_tree.h"

#include <limits>

#include <nlohmann/json.hpp>

#include "base/strict_json_document.h"

namespace ember::fuzz {

namespace {

using nlohmann::json;

// The whole tree, every value built, under the rules the answers are read by.
Result<json> parse_whole(std::string_view text) {
  StrictDocumentRules rules;
  rules.repeated_keys = RepeatedKeys::LastCounts;
  return read_strict_document(text, rules);
}

// Taking a pointer lets lookups chain: a null parent, as from a missing "session" object, gives
// null instead of failing.
const json* member(const json* object, const char* name) {
  if (!object || !object->is_object()) return nullptr;
  const auto found = object->find(name);
  return found == object->end() ? nullptr : &*found;
}

const json* member_object(const json& outer, const char* name) {
  const json* found = member(&outer, name);
  return found && found->is_object() ? found : nullptr;
}

std::optional<std::string> text_of(const json* value) {
  if (!value || !value->is_string()) return std::nullopt;
  return value->get<std::string>();
}

std::optional<std::int64_t> integer_of(const json* value) {
  if (!value) return std::nullopt;
  // nlohmann holds a parsed non-negative integer as unsigned, so such values reach the second
  // branch, where 9223372036854775807 passes and 9223372036854775808 gives nothing; floats never
  // pass.
  if (value->is_number_integer() && !value->is_number_unsigned()) return value->get<std::int64_t>();
  if (value->is_number_unsigned()) {
    const auto number = value->get<std::uint64_t>();
    if (number > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
      return std::nullopt;
    return static_cast<std::int64_t>(number);
  }
  return std::nullopt;
}

}  // namespace

std::optional<ServerInfo> status_by_tree(std::string_view body) {
  auto parsed = parse_whole(body);
  if (!parsed) return std::nullopt;
  ServerInfo info;
  if (const json* open = member(&*parsed, "registration_open"); open && open->is_boolean())
    info.registration_open = open->get<bool>();
  return info;
}

Result<LaunchInfo> sign_in_by_tree(std::string_view body) {
  auto parsed = parse_whole(body);
  if (!parsed) return parsed.failure();
  const json& answer = *parsed;
  const json* session = member_object(answer, "session");
  const json* account = member_object(answer, "account");
  const json* launch = member_object(answer, "launch");
  LaunchInfo info;
  // The token inside "session" wins; the top-level "session_id" is read only when that one is
  // absent or not a string.
  if (auto token = text_of(member(session, "session_id")))
    info.session = *token;
  else if (auto top_token = text_of(member(&answer, "session_id")))
    info.session = *top_token;
  if (auto id = integer_of(member(session, "account_id")))
    info.account_id = *id;
  else if (auto account_id = integer_of(member(account, "account_id")))
    info.account_id = *account_id;
  if (auto host = text_of(member(launch, "host"))) info.host = *host;
  // A gateway port of 0, a negative one or 80 is ignored, and the field keeps its default.
  if (auto gateway = integer_of(member(launch, "gateway_port"));
      gateway && *gateway >= 1 && *gateway != 80)
    info.gateway_port = *gateway;
  if (auto chat = integer_of(member(launch, "chat_port"))) info.chat_port = *chat;
  if (auto instance = integer_of(member(launch, "instance_id"))) info.instance_id = *instance;
  // A zero account id or an empty token refuses, however many launch fields were read.
  if (info.account_id == 0 || info.session.empty())
    return Failure{ErrorCode::Refused, "The server did not accept the sign-in."};
  return info;
}

std::string error_by_tree(std::uint16_t status, std::string_view body) {
  if (auto parsed = parse_whole(body)) {
    // A body that fails to parse, or has no string "error", falls through, so status 503 gives
    // "the server answered 503".
    if (auto text = text_of(member(&*parsed, "error"))) return *text;
  }
  return "the server answered " + std::to_string(status);
}

}  // namespace ember::fuzz
