#include "wine/installed_archives.h"

#include <nlohmann/json.hpp>

#include "base/small_file.h"
#include "base/strict_json_reader.h"
#include "base/system_error_text.h"

namespace ember {

namespace {

using json = nlohmann::json;

// A record names a handful of archives; a file much larger is not one we wrote.
constexpr std::size_t MAX_RECORD_BYTES = 4 * 1024 * 1024;

// Accepts exactly one object whose values are strings; anything else stops the parse
// at its first token, so no nested value is ever read.
class RecordReader final : public StrictJsonReader {
 public:
  explicit RecordReader(InstalledArchives& record) : record_(record) {}

  bool start_object(std::size_t) override { return depth() == 0 && enter(); }
  bool key(string_t& value) override {
    key_ = value;
    return true;
  }
  bool string(string_t& value) override {
    if (depth() != 1) return false;
    record_[key_] = value;
    return true;
  }
  bool end_object() override { return leave(); }

 private:
  InstalledArchives& record_;
  std::string key_;
};

}  // namespace

InstalledArchives load_installed_archives(const std::filesystem::path& file) {
  const auto text = read_small_file(file, MAX_RECORD_BYTES);
  if (!text) return {};

  InstalledArchives record;
  RecordReader reader(record);
  if (!read_strict_json(*text, reader)) return {};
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
