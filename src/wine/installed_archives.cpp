#include "wine/installed_archives.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <nlohmann/json.hpp>

#include "wine/process.h"

namespace ember {

namespace {

using json = nlohmann::json;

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
  UniqueFd in(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
  if (!in.valid()) return {};
  std::string text;
  char buffer[16384];
  for (;;) {
    ssize_t n = ::read(in.get(), buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return {};
    if (n == 0) break;
    text.append(buffer, static_cast<std::size_t>(n));
  }

  InstalledArchives record;
  RecordReader reader(record);
  bool accepted = false;
  try {
    accepted = json::sax_parse(text, &reader);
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
  const std::string text = installed_archives_text(record);
  const std::filesystem::path side = file.string() + ".tmp";
  auto fail = [&](int error_number) {
    ::unlink(side.c_str());
    return Failure{"cannot write " + file.string() + ": " + system_error_text(error_number)};
  };

  UniqueFd out(::open(side.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
  if (!out.valid()) return Failure{"cannot write " + file.string() + ": " + system_error_text(errno)};
  for (std::size_t written = 0; written < text.size();) {
    ssize_t n = ::write(out.get(), text.data() + written, text.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return fail(errno);
    written += static_cast<std::size_t>(n);
  }
  if (::close(out.release()) != 0) return fail(errno);
  if (::rename(side.c_str(), file.c_str()) != 0) return fail(errno);
  return {};
}

}  // namespace ember
