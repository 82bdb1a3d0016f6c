#include "wine/installed_archives.h"

#include <span>
#include <string>
#include <utility>

#include <nlohmann/json.hpp>

#include "base/small_file.h"
#include "base/strict_json_document.h"
#include "base/system_error_text.h"

namespace ember {

namespace {

using json = nlohmann::json;

// A record names a handful of archives; a file much larger is not one we wrote.
constexpr std::size_t MAX_RECORD_BYTES = 4 * 1024 * 1024;

}  // namespace

InstalledArchives load_installed_archives(const std::filesystem::path& file) {
  const auto text = read_small_file(file, MAX_RECORD_BYTES);
  if (!text) return {};

  // One object whose values are strings. Each member is taken as it is read, so an
  // earlier value of a repeated key must be a string too; nothing nested is built.
  InstalledArchives record;
  StrictDocumentRules rules;
  rules.repeated_keys = RepeatedKeys::LastCounts;
  rules.wanted = [](std::span<const JsonStep> path) {
    return path.size() == 1 && !path.front().element;
  };
  rules.take_member = [&record](std::string& path, json& digest) -> Outcome {
    if (!digest.is_string()) return Failure{ErrorCode::Damaged, "not a digest"};
    record.insert_or_assign(std::move(path), std::move(digest.get_ref<std::string&>()));
    return {};
  };
  const auto document = read_strict_document(*text, rules);
  if (!document || !document->is_object()) return {};
  return record;
}

std::string installed_archives_text(const InstalledArchives& record) {
  json object = json::object();
  for (const auto& [path, digest] : record) object[path] = digest;
  return object.dump(2, ' ', false, json::error_handler_t::replace);
}

Outcome save_installed_archives(const std::filesystem::path& file,
                                const InstalledArchives& record) {
  if (const ReplaceError failed = replace_small_file(file, installed_archives_text(record),
                                                     FileAccess::Default, Durability::Flushed)) {
    return system_failure("cannot write " + file.string(), failed.error);
  }
  return {};
}

}  // namespace ember
