#include "wine/installed_archives.h"

#include <nlohmann/json.hpp>

#include "store/small_file.h"
#include "store/system_error_text.h"

namespace ember {

namespace {

using json = nlohmann::json;

// A record names a handful of archives; a file much larger is not one we wrote.
constexpr std::size_t MAX_RECORD_BYTES = 4 * 1024 * 1024;

// Accepts exactly one object whose values are strings; refuses everything else at
// the first token, so no nested value is ever built.
class RecordReader : public nlohmann::json_sax<json> {
 public:
  explicit RecordReader(InstalledArchives& record) : record_(record) {}

  bool null() override { return false; }
  bool boolean(bool) override { return false; }
  bool number_integer(number_integer_t) override { return false; }
  bool number_unsigned(number_unsigned_t) override { return false; }
  bool number_float(number_float_t, const string_t&) override { return false; }
  bool binary(binary_t&) override { return false; }
  bool string(string_t& value) override {
    if (!in_object_) return false;
    record_[key_] = value;
    return true;
  }
  bool start_object(std::size_t) override {
    if (in_object_) return false;
    in_object_ = true;
    return true;
  }
  bool key(string_t& value) override {
    key_ = value;
    return true;
  }
  bool end_object() override { return true; }
  bool start_array(std::size_t) override { return false; }
  bool end_array() override { return false; }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
    return false;
  }

 private:
  InstalledArchives& record_;
  bool in_object_ = false;
  std::string key_;
};

}  // namespace

InstalledArchives load_installed_archives(const std::filesystem::path& file) {
  const auto text = read_small_file(file, MAX_RECORD_BYTES);
  if (!text) return {};

  InstalledArchives record;
  RecordReader reader(record);
  bool accepted = false;
  try {
    accepted = json::sax_parse(*text, &reader);
  } catch (...) {
    accepted = false;
  }
  if (!accepted) return {};
  return record;
}

std::string installed_archives_text(const InstalledArchives& record) {
  json object = json::object();
  for (const auto& [path, digest] : record) object[path] = digest;
  return object.dump(2, ' ', false, json::error_handler_t::replace);
}

Outcome save_installed_archives(const std::filesystem::path& file, const InstalledArchives& record) {
  if (const ReplaceError failed = replace_small_file(file, installed_archives_text(record),
                                                     FileAccess::Default, Durability::Flushed)) {
    return Failure{"cannot write " + file.string() + ": " + system_error_text(failed.error)};
  }
  return {};
}

}  // namespace ember
