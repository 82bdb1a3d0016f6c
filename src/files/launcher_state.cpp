// The record is read with a strict SAX handler (no DOM, nothing recursive) and
// written compactly by hand.

#include "files/launcher_state.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <utility>

#include <nlohmann/json.hpp>

namespace ember {
namespace {

using json = nlohmann::json;

// Accepts exactly {"name":[size,modified,"digest"],...}; any other shape stops the
// parse, and the caller then drops everything read.
class StateHandler final : public nlohmann::json_sax<json> {
 public:
  LauncherState state;

  bool null() override { return false; }
  bool boolean(bool) override { return false; }
  bool number_integer(number_integer_t value) override {
    // nlohmann hands non-negative integers to number_unsigned; this is a negative one.
    (void)value;
    return false;
  }
  bool number_unsigned(number_unsigned_t value) override {
    if (depth_ != 2) return false;
    if (element_ == 0) {
      current_.size = value;
    } else if (element_ == 1) {
      current_.modified = value;
    } else {
      return false;
    }
    ++element_;
    return true;
  }
  bool number_float(number_float_t, const string_t&) override { return false; }
  bool string(string_t& value) override {
    if (depth_ != 2 || element_ != 2) return false;
    current_.sha256.assign(value);
    ++element_;
    return true;
  }
  bool binary(binary_t&) override { return false; }
  bool start_object(std::size_t) override {
    if (depth_ != 0) return false;
    depth_ = 1;
    return true;
  }
  // Copied rather than moved: the parser's buffer keeps its capacity for the next
  // token instead of growing again from nothing.
  bool key(string_t& name) override {
    key_.assign(name);
    return true;
  }
  bool end_object() override {
    depth_ = 0;
    return true;
  }
  bool start_array(std::size_t) override {
    if (depth_ != 1) return false;
    depth_ = 2;
    element_ = 0;
    current_ = KnownFile{};
    return true;
  }
  bool end_array() override {
    if (element_ != 3) return false;
    depth_ = 1;
    // A name that occurs twice: the later value counts.
    state.insert_or_assign(key_, std::move(current_));
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
    return false;
  }

 private:
  int depth_ = 0;  // 0 outside, 1 in the object, 2 in a member's array
  int element_ = 0;
  std::string key_;
  KnownFile current_;
};

bool read_whole(const std::filesystem::path& path, std::string& text) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  char buffer[65536];
  bool ok = true;
  for (;;) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) ok = false;
    if (got <= 0) break;
    text.append(buffer, static_cast<std::size_t>(got));
  }
  ::close(fd);
  return ok;
}

// Standard JSON escaping, byte for byte what nlohmann writes. Written out here
// because the record is rewritten after every downloaded file and a serializer per
// string made that the slowest part of a repeat verification.
void append_quoted(std::string& out, std::string_view text) {
  static constexpr char HEX[] = "0123456789abcdef";
  out += '"';
  std::size_t plain = 0;  // start of the run of characters that need no escape
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte >= 0x20 && byte != '"' && byte != '\\') continue;  // UTF-8 passes through
    out.append(text, plain, i - plain);
    plain = i + 1;
    switch (byte) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        out += "\\u00";
        out += HEX[byte >> 4];
        out += HEX[byte & 0x0f];
    }
  }
  out.append(text, plain, text.size() - plain);
  out += '"';
}

bool write_whole(const std::filesystem::path& path, const std::string& text) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return false;
  std::size_t written = 0;
  bool ok = true;
  while (written < text.size()) {
    const ssize_t n = ::write(fd, text.data() + written, text.size() - written);
    if (n < 0) {
      if (errno == EINTR) continue;
      ok = false;
      break;
    }
    written += static_cast<std::size_t>(n);
  }
  if (::close(fd) != 0) ok = false;
  return ok;
}

}  // namespace

LauncherState load_state(const std::filesystem::path& dir) {
  std::string text;
  if (!read_whole(dir / STATE_FILE_NAME, text)) return {};
  StateHandler handler;
  try {
    handler.state.reserve(text.size() / 100);
    if (!json::sax_parse(text, &handler)) return {};
  } catch (const std::exception&) {
    return {};
  }
  return std::move(handler.state);
}

std::string state_to_text(const LauncherState& state) {
  std::string out = "{";
  out.reserve(state.size() * 128);
  bool first = true;
  for (const auto& [name, known] : state) {
    if (!first) out += ',';
    first = false;
    append_quoted(out, name);
    out += ":[";
    out += std::to_string(known.size);
    out += ',';
    out += std::to_string(known.modified);
    out += ',';
    append_quoted(out, known.sha256);
    out += ']';
  }
  out += '}';
  return out;
}

void save_state(const std::filesystem::path& dir, const LauncherState& state) {
  std::string text;
  try {
    text = state_to_text(state);
  } catch (const std::exception&) {
    return;  // only an allocation failure; the old record stays
  }
  const std::filesystem::path real = dir / STATE_FILE_NAME;
  std::filesystem::path side = real;
  side += ".tmp";
  if (!write_whole(side, text)) return;
  std::error_code ignored;
  std::filesystem::rename(side, real, ignored);
}

}  // namespace ember
