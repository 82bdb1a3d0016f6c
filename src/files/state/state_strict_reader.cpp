// The general reader: a strict JSON reader that accepts only the record's shape.

#include "files/state/state_strict_reader.h"

#include <exception>
#include <utility>

#include "base/strict_json_reader.h"

namespace ember {
namespace {

// Accepts exactly {"name":[size,modified,"digest"],...}: depth 1 is the object, depth 2
// a member's array. Any other shape stops the parse, and the caller then drops
// everything read.
class StateHandler final : public StrictJsonReader {
 public:
  LauncherState state;

  // nlohmann hands non-negative integers to number_unsigned; negative ones stay refused.
  bool number_unsigned(number_unsigned_t value) override {
    if (depth() != 2) return false;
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
  bool string(string_t& value) override {
    if (depth() != 2 || element_ != 2) return false;
    current_.sha256.assign(value);
    ++element_;
    return true;
  }
  bool start_object(std::size_t) override { return depth() == 0 && enter(); }
  // Copied rather than moved: the parser's buffer keeps its capacity for the next
  // token instead of growing again from nothing.
  bool key(string_t& name) override {
    key_.assign(name);
    return true;
  }
  bool end_object() override { return leave(); }
  bool start_array(std::size_t) override {
    if (depth() != 1) return false;
    element_ = 0;
    current_ = KnownFile{};
    return enter();
  }
  bool end_array() override {
    if (element_ != 3) return false;
    // A name that occurs twice: the later value counts.
    state.insert_or_assign(key_, current_);
    return leave();
  }

 private:
  int element_ = 0;
  std::string key_;
  KnownFile current_;
};

}  // namespace

std::optional<LauncherState> read_state_strict(std::string_view text) {
  StateHandler handler;
  try {
    handler.state.reserve(text.size() / 100);
  } catch (const std::exception&) {
    return std::nullopt;
  }
  if (!read_strict_json(text, handler)) return std::nullopt;
  return std::move(handler.state);
}

}  // namespace ember
