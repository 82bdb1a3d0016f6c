#include "base/strict_json_document.h"

#include <exception>
#include <utility>
#include <vector>

namespace ember {
namespace {

using json = nlohmann::json;

// A key in a sentence: quoted as JSON, and only its start when it is long, since a
// text from outside may hold a key of megabytes.
std::string quoted_key(const std::string& key) {
  constexpr std::size_t SHOWN = 64;
  const std::string shown = key.size() > SHOWN ? key.substr(0, SHOWN) : key;
  return json(shown).dump(-1, ' ', false, json::error_handler_t::replace) +
         (key.size() > SHOWN ? "..." : "");
}

// Builds the document from the parser's events, as the JSON library's own DOM builder
// does, with the strict rules on top: the base bounds the nesting before a container is
// opened, so the stack of open containers here stays short.
class DocumentBuilder final : public StrictJsonReader {
 public:
  explicit DocumentBuilder(const StrictDocumentRules& rules)
      : StrictJsonReader(rules.wording), rules_(rules) {}

  json document;

  bool null() override { return scalar(nullptr); }
  bool boolean(bool value) override { return scalar(value); }
  bool number_integer(number_integer_t value) override { return scalar(value); }
  bool number_unsigned(number_unsigned_t value) override { return scalar(value); }
  bool number_float(number_float_t value, const string_t&) override { return scalar(value); }
  // The parser's own buffer is moved from only for a value that is built: it is
  // refilled for the next token anyway, but keeps its room for one left out.
  bool string(string_t& value) override { return scalar(std::move(value)); }

  bool start_object(std::size_t) override { return open(json::value_t::object); }
  bool start_array(std::size_t) override { return open(json::value_t::array); }
  bool end_object() override { return close(); }
  bool end_array() override { return close(); }

  bool key(string_t& name) override {
    Frame& frame = frames_.back();
    if (frame.container == nullptr) return true;  // inside a value left out
    if (!rules_.wanted) {
      frame.member_built = true;
    } else {
      path_.back() = JsonStep{name, false};
      frame.member_built = rules_.wanted(path_);
    }
    if (frame.member_built && rules_.repeated_keys == RepeatedKeys::Refused &&
        !taking_members_here() && frame.container->contains(name))
      return refuse(rules_.wording == JsonWording::Library
                        ? "the JSON text repeats the key " + quoted_key(name) + " in one object"
                        : "repeated key " + quoted_key(name));
    frame.key = std::move(name);
    return true;
  }

 private:
  struct Frame {
    json* container = nullptr;  // null: a container left out, read through only
    std::string key;            // an object's current member
    bool member_built = false;  // whether that member's value is built
    std::size_t elements = 0;   // an array's elements begun so far, built or not
  };

  // Whether the members of the innermost open container go to the taker.
  bool taking_members_here() const {
    return rules_.take_member && frames_.size() == 1 && frames_.front().container->is_object();
  }

  // Where the value that begins now is built; null when it is left out.
  json* slot() {
    if (frames_.empty()) return &document;
    Frame& frame = frames_.back();
    if (frame.container == nullptr) return nullptr;
    if (frame.container->is_object()) {
      if (!frame.member_built) return nullptr;
      if (taking_members_here()) return &member_;
      return &(*frame.container)[frame.key];  // a repeated key's later value replaces
    }
    if (rules_.wanted) {
      path_.back() = JsonStep{{}, true, frame.elements++};
      if (!rules_.wanted(path_)) return nullptr;
    }
    return &frame.container->emplace_back();
  }

  template <class Value>
  bool scalar(Value&& value) {
    json* place = slot();
    if (place == nullptr) return true;
    *place = std::forward<Value>(value);
    return hand_over_member();
  }

  bool open(json::value_t type) {
    if (!enter()) return false;
    json* place = slot();
    if (place != nullptr) *place = json(type);
    frames_.push_back(Frame{place, {}, false, 0});
    path_.emplace_back();
    return true;
  }

  bool close() {
    const bool built = frames_.back().container != nullptr;
    frames_.pop_back();
    path_.pop_back();
    leave();
    return !built || hand_over_member();
  }

  // A value is whole: when it is a member for the taker, the taker has it now.
  bool hand_over_member() {
    if (!taking_members_here()) return true;
    Frame& root = frames_.front();
    const Outcome taken = rules_.take_member(root.key, member_);
    member_ = json();
    return taken ? true : refuse(taken.error());
  }

  const StrictDocumentRules& rules_;
  std::vector<Frame> frames_;
  std::vector<JsonStep> path_;  // per open container, the step to its current content
  json member_;                 // the root member on its way to the taker
};

}  // namespace

Result<json> read_strict_document(std::string_view text, const StrictDocumentRules& rules,
                                  std::size_t* read) {
  try {
    DocumentBuilder builder(rules);
    if (auto outcome = read_strict_json(text, builder, read); !outcome) return outcome.failure();
    return std::move(builder.document);
  } catch (const std::exception& error) {
    // Only an allocation failure could land here; keep it a value like the rest.
    return Failure{ErrorCode::Internal, error.what()};
  }
}

}  // namespace ember
