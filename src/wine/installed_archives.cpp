#include "wine/installed_archives.h"

#include <span>
#include <string>
#include <utility>

#include <nlohmann/json.hpp>

#include "base/small_file.h"
#include "base/strict_json_document.h"
#include "base/system_error_text.h"
#include "wine/archive_name.h"

namespace ember {

namespace {

using json = nlohmann::json;

// A record names a handful of archives; a file much larger is not one we wrote.
constexpr std::size_t MAX_RECORD_BYTES = 4 * 1024 * 1024;

}  // namespace

InstalledArchives load_installed_archives(const std::filesystem::path& file) {
  const auto text = read_small_file(file, MAX_RECORD_BYTES);
  if (!text) return {};

  // One object of records, each taken as it is read; nothing deeper than a record's
  // two strings is built. Earlier launchers wrote {"<list path>": "<digest>"}: such a
  // member still counts for the folder its archive fills, as long as it is the only one
  // for that folder (with two, either may have been unpacked last).
  InstalledArchives record;
  std::unordered_map<std::string, int> earlier_by_folder;
  StrictDocumentRules rules;
  rules.repeated_keys = RepeatedKeys::LastCounts;
  rules.wanted = [](std::span<const JsonStep> path) {
    return !path.front().element && (path.size() == 1 || (path.size() == 2 && !path[1].element));
  };
  rules.take_member = [&](std::string& key, json& value) -> Outcome {
    if (value.is_string()) {
      if (const auto folder = runtime_archive_name(key)) {
        if (++earlier_by_folder[*folder] == 1)
          record.insert_or_assign(*folder,
                                  InstalledArchive{key, std::move(value.get_ref<std::string&>())});
        else
          record.erase(*folder);
      }
      return {};
    }
    const auto field = [&value](const char* name) -> const std::string* {
      if (!value.is_object()) return nullptr;
      const auto found = value.find(name);
      return found != value.end() && found->is_string() ? &found->get_ref<const std::string&>()
                                                        : nullptr;
    };
    const std::string* path = field("path");
    const std::string* sha256 = field("sha256");
    if (!path || !sha256) return Failure{ErrorCode::Damaged, "not an archive record"};
    record.insert_or_assign(std::move(key), InstalledArchive{*path, *sha256});
    return {};
  };
  const auto document = read_strict_document(*text, rules);
  if (!document || !document->is_object()) return {};
  return record;
}

std::string installed_archives_text(const InstalledArchives& record) {
  json object = json::object();
  for (const auto& [folder, archive] : record)
    object[folder] = {{"path", archive.path}, {"sha256", archive.sha256}};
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
