#include "trust/canonical_json.h"

namespace ember::trust {
namespace {

// Writes one value; false when it (or something inside it) is a floating number.
bool append_canonical(std::string& out, const nlohmann::json& value) {
  switch (value.type()) {
    case nlohmann::json::value_t::null: out += "null"; return true;
    case nlohmann::json::value_t::boolean: out += value.get<bool>() ? "true" : "false"; return true;
    case nlohmann::json::value_t::number_integer:
      out += std::to_string(value.get<std::int64_t>());
      return true;
    case nlohmann::json::value_t::number_unsigned:
      out += std::to_string(value.get<std::uint64_t>());
      return true;
    case nlohmann::json::value_t::string: {
      out += '"';
      for (const char c : value.get_ref<const std::string&>()) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
      }
      out += '"';
      return true;
    }
    case nlohmann::json::value_t::array: {
      out += '[';
      bool first = true;
      for (const auto& item : value) {
        if (!first) out += ',';
        first = false;
        if (!append_canonical(out, item)) return false;
      }
      out += ']';
      return true;
    }
    case nlohmann::json::value_t::object: {
      // The library keeps an object's members in a std::map, so they come out ordered
      // by their keys' bytes, which is the order the canonical form asks for.
      out += '{';
      bool first = true;
      for (const auto& [key, item] : value.items()) {
        if (!first) out += ',';
        first = false;
        append_canonical(out, nlohmann::json(key));
        out += ':';
        if (!append_canonical(out, item)) return false;
      }
      out += '}';
      return true;
    }
    case nlohmann::json::value_t::number_float:
    case nlohmann::json::value_t::binary:
    case nlohmann::json::value_t::discarded: return false;
  }
  return false;
}

}  // namespace

Result<std::string> canonical_json(const nlohmann::json& document) {
  std::string out;
  if (!append_canonical(out, document)) {
    return Failure(ErrorCode::InvalidInput,
                   "The signed document holds a number that is not a whole number.");
  }
  return out;
}

}  // namespace ember::trust
