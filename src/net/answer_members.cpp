/*
 * Reads only the members named by the given paths out of a JSON answer. read_answer_members gives
 * read_strict_document a filter on member paths, then looks each path up in the document it built
 * and turns what it finds into a MemberValue through value_of. Any exception on the way becomes an
 * Internal failure.
 */
#include "net/answer_members.h"

#include <exception>
#include <limits>
#include <string>

#include <nlohmann/json.hpp>

#include "base/strict_json_document.h"

namespace ember {

namespace {

using json = nlohmann::json;

// A built value as the launcher reads it.
MemberValue value_of(const json& value) {
  switch (value.type()) {
    case json::value_t::boolean: return {MemberValue::Kind::Boolean, value.get<bool>(), 0, {}};
    case json::value_t::number_integer:
      return {MemberValue::Kind::Integer, false, value.get<std::int64_t>(), {}};
    case json::value_t::number_unsigned: {
      const auto number = value.get<std::uint64_t>();
      // An unsigned number above the signed 64-bit maximum, such as 9223372036854775808, cannot
      // fit in `integer`, so it reads as None.
      if (number > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return {};
      return {MemberValue::Kind::Integer, false, static_cast<std::int64_t>(number), {}};
    }
    case json::value_t::string:
      return {MemberValue::Kind::String, false, 0, value.get<std::string>()};
    default: return {};
  }
}

const json* member_of(const json& object, std::string_view key) {
  if (!object.is_object()) return nullptr;
  const auto found = object.find(key);
  return found == object.end() ? nullptr : &*found;
}

}  // namespace

Result<std::vector<MemberValue>> read_answer_members(std::string_view text,
                                                     std::span<const MemberPath> paths) {
  try {
    // Only the members asked for are built (and the members of those that are objects),
    // so however large the rest of an answer, it costs no memory.
    StrictDocumentRules rules;
    rules.repeated_keys = RepeatedKeys::LastCounts;
    rules.wanted = [paths](std::span<const JsonStep> path) {
      // Paths longer than two steps, or whose first or last step is an array element, are dropped.
      // With paths {"a",""} and {"b","c"}, the steps ["a"], ["b"] and ["b","c"] pass, while
      // ["b","d"] and ["a","x"] do not.
      if (path.size() > 2 || path[0].element || path.back().element) return false;
      for (const MemberPath& wanted : paths) {
        if (wanted.outer != path[0].key) continue;
        if (path.size() == 1 || (!wanted.inner.empty() && wanted.inner == path[1].key)) return true;
      }
      return false;
    };
    const auto document = read_strict_document(text, rules);
    if (!document) return document.failure();
    // Every entry starts as None, so a path whose member is missing stays None.
    std::vector<MemberValue> values(paths.size());
    for (std::size_t i = 0; i < paths.size(); ++i) {
      const json* value = member_of(*document, paths[i].outer);
      // When the outer value is not an object, member_of gives null, so that path stays None.
      if (value != nullptr && !paths[i].inner.empty()) value = member_of(*value, paths[i].inner);
      if (value != nullptr) values[i] = value_of(*value);
    }
    return values;
  } catch (const std::exception& error) {
    return Failure{ErrorCode::Internal, error.what()};
  }
}

}  // namespace ember
