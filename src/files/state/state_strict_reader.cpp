// The general reader: any JSON text that holds exactly {"name":[size,modified,"digest"],...}.

#include "files/state/state_strict_reader.h"

#include <cstdint>
#include <exception>
#include <optional>
#include <span>
#include <string>
#include <utility>

#include <nlohmann/json.hpp>

#include "base/strict_json_document.h"

namespace ember {
namespace {

using json = nlohmann::json;

// A member's value, when it is a record's: sizes and times are non-negative integers
// that fit 64 bits (the parser hands negative ones over as signed, fractions as floats).
std::optional<KnownFile> known_file_of(json& value) {
  if (!value.is_array() || value.size() != 3) return std::nullopt;
  const json& size = value[0];
  const json& modified = value[1];
  json& digest = value[2];
  if (!size.is_number_unsigned() || !modified.is_number_unsigned() || !digest.is_string())
    return std::nullopt;
  return KnownFile{size.get<std::uint64_t>(), modified.get<std::uint64_t>(),
                   std::move(digest.get_ref<std::string&>())};
}

}  // namespace

std::optional<LauncherState> read_state_strict(std::string_view text) {
  LauncherState state;
  try {
    state.reserve(text.size() / 100);
  } catch (const std::exception&) {
    return std::nullopt;
  }
  // Each member is taken into the record as soon as it is read, so the document never
  // holds the record a second time; any member of another shape (an earlier value of a
  // repeated name included) drops everything read. Of a damaged file no more is built
  // than shows it is not a record: a member's array up to one element too many, nothing
  // inside its elements, nothing of a root array.
  StrictDocumentRules rules;
  rules.repeated_keys = RepeatedKeys::LastCounts;
  rules.wanted = [](std::span<const JsonStep> path) {
    if (path.size() == 1) return !path[0].element;
    return path.size() == 2 && path[1].element && path[1].index <= 3;
  };
  rules.take_member = [&state](std::string& name, json& value) -> Outcome {
    auto file = known_file_of(value);
    if (!file) return Failure{ErrorCode::Damaged, "not a record of a file"};
    // A name that occurs twice: the later value counts.
    state.insert_or_assign(name, *file);
    return {};
  };
  const auto document = read_strict_document(text, rules);
  if (!document || !document->is_object()) return std::nullopt;
  return state;
}

}  // namespace ember
