// The general reader: nlohmann's SAX parser with a handler that accepts only the
// record's shape. No DOM is built, so nothing recurses on outside input.

#include <exception>
#include <utility>

#include <nlohmann/json.hpp>

#include "files/state_readers.h"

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
    state.insert_or_assign(key_, current_);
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

}  // namespace

std::optional<LauncherState> read_state_strict(std::string_view text) {
  // The JSON library takes a NUL byte for the end of the text and would accept
  // whatever follows it; a NUL is never part of valid JSON text.
  if (text.find('\0') != std::string_view::npos) return std::nullopt;
  StateHandler handler;
  try {
    handler.state.reserve(text.size() / 100);
    if (!json::sax_parse(text, &handler)) return std::nullopt;
  } catch (const std::exception&) {
    return std::nullopt;
  }
  return std::move(handler.state);
}

}  // namespace ember
