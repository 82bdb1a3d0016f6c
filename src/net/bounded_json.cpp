/*
 * Parses outside JSON in two passes. A DepthCheck first runs through sax_parse, counting open
 * objects and arrays and keeping the reader's message. Only when that pass accepts the text is it
 * parsed again into a DOM. An exception from either pass becomes a failure carrying its text.
 */
#include "net/bounded_json.h"

#include <string>

namespace ember {

namespace {

// Counts nesting and remembers the reader's message; builds nothing.
class DepthCheck : public nlohmann::json_sax<nlohmann::json> {
 public:
  explicit DepthCheck(std::size_t max_depth) : max_depth_(max_depth) {}

  bool null() override { return true; }
  bool boolean(bool) override { return true; }
  bool number_integer(number_integer_t) override { return true; }
  bool number_unsigned(number_unsigned_t) override { return true; }
  bool number_float(number_float_t, const string_t&) override { return true; }
  bool string(string_t&) override { return true; }
  bool binary(binary_t&) override { return true; }
  bool start_object(std::size_t) override { return enter(); }
  bool key(string_t&) override { return true; }
  bool end_object() override { return leave(); }
  bool start_array(std::size_t) override { return enter(); }
  bool end_array() override { return leave(); }
  bool parse_error(std::size_t, const std::string&,
                   const nlohmann::detail::exception& error) override {
    message_ = error.what();
    return false;
  }

  const std::string& message() const { return message_; }

 private:
  bool enter() {
    // The count rises before the test: with max_depth 64, the 64th open container passes and the
    // 65th ends the pass.
    if (++depth_ > max_depth_) {
      message_ = "the JSON text is nested more than " + std::to_string(max_depth_) +
                 " levels deep";
      return false;
    }
    return true;
  }
  bool leave() {
    --depth_;
    return true;
  }

  std::size_t max_depth_;
  std::size_t depth_ = 0;
  std::string message_;
};

}  // namespace

Result<nlohmann::json> parse_bounded_json(std::string_view text, std::size_t max_depth) {
  try {
    DepthCheck check(max_depth);
    // A false return comes from either the depth check or a syntax error; message() holds the text
    // of whichever one set it.
    if (!nlohmann::json::sax_parse(text, &check)) return Failure{check.message()};
    return nlohmann::json::parse(text);
  } catch (const std::exception& error) {
    return Failure{error.what()};
  }
}

}  // namespace ember
