#include "net/answer_members.h"

#include <exception>
#include <limits>
#include <optional>

#include "base/strict_json_reader.h"

namespace ember {

namespace {

// Accepts any JSON value and keeps only the members asked for.
class MemberPicker final : public StrictJsonReader {
 public:
  explicit MemberPicker(std::span<const MemberPath> paths) : paths_(paths), values_(paths.size()) {}

  bool null() override { return keep(MemberValue{}); }
  bool boolean(bool value) override {
    return keep(MemberValue{MemberValue::Kind::Boolean, value, 0, {}});
  }
  bool number_integer(number_integer_t value) override { return keep_integer(value); }
  bool number_unsigned(number_unsigned_t value) override {
    if (value > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
      return keep(MemberValue{});
    return keep_integer(static_cast<std::int64_t>(value));
  }
  bool number_float(number_float_t, const string_t&) override { return keep(MemberValue{}); }
  bool string(string_t& value) override {
    // Only a wanted string is copied; the others may be megabytes long.
    if (const auto slot = slot_here())
      values_[*slot] = MemberValue{MemberValue::Kind::String, false, 0, std::move(value)};
    return true;
  }

  bool start_object(std::size_t) override { return open(true); }
  bool start_array(std::size_t) override { return open(false); }
  bool end_object() override { return leave(); }
  bool end_array() override { return leave(); }

  bool key(string_t& name) override {
    if (in_root_object()) {
      // A repeated top-level key replaces the whole earlier value, members included.
      outer_ = name;
      for (std::size_t i = 0; i < paths_.size(); ++i)
        if (paths_[i].outer == outer_) values_[i] = MemberValue{};
    } else if (in_member_object()) {
      inner_ = name;
      if (const auto slot = slot_here()) values_[*slot] = MemberValue{};
    }
    return true;
  }

  std::vector<MemberValue>& values() { return values_; }

 private:
  bool in_root_object() const { return depth() == 1 && object_at_[0]; }
  bool in_member_object() const { return depth() == 2 && object_at_[0] && object_at_[1]; }

  // The wanted path of the value the parser is at, if any.
  std::optional<std::size_t> slot_here() const {
    const bool top = in_root_object();
    if (!top && !in_member_object()) return std::nullopt;
    for (std::size_t i = 0; i < paths_.size(); ++i) {
      if (paths_[i].outer != outer_) continue;
      if (top ? paths_[i].inner.empty() : (!paths_[i].inner.empty() && paths_[i].inner == inner_))
        return i;
    }
    return std::nullopt;
  }

  bool keep(MemberValue value) {
    if (const auto slot = slot_here()) values_[*slot] = std::move(value);
    return true;
  }
  bool keep_integer(std::int64_t value) {
    return keep(MemberValue{MemberValue::Kind::Integer, false, value, {}});
  }

  // An object or array is no kept value: its key already cleared the slot.
  bool open(bool object) {
    if (!enter()) return false;
    if (depth() <= 2) object_at_[depth() - 1] = object;
    return true;
  }

  std::span<const MemberPath> paths_;
  std::vector<MemberValue> values_;
  bool object_at_[2] = {false, false};  // whether the containers at depth 0 and 1 are objects
  std::string outer_;                   // the current top-level key
  std::string inner_;                   // the current key inside a top-level member object
};

}  // namespace

Result<std::vector<MemberValue>> read_answer_members(std::string_view text,
                                                     std::span<const MemberPath> paths) {
  try {
    MemberPicker picker(paths);
    if (auto read = read_strict_json(text, picker); !read) return read.failure();
    return std::move(picker.values());
  } catch (const std::exception& error) {
    return Failure{ErrorCode::Internal, error.what()};
  }
}

}  // namespace ember
