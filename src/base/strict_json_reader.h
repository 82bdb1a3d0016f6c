#pragma once
// The base of every reader that takes JSON text through nlohmann's event (SAX)
// interface. The parser is iterative and builds no document, so memory stays near the
// size of what a reader keeps; each reader checks its record's rules as the events
// arrive. Every event is refused here: a reader overrides only the events its record
// may hold, so whatever it does not name stops the parse.

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>

#include <nlohmann/json.hpp>

#include "base/result.h"

namespace ember {

// The records and answers read this way are at most three levels deep, so 64 leaves
// room for whatever a peer nests under a key the launcher ignores. Bounded, a text of
// megabytes of "[" stops at once instead of growing a reader's stack of levels, and it
// stays readable by a document reader that must not recurse without bound.
inline constexpr std::size_t MAX_JSON_NESTING = 64;

// How a reader words the parser's faults and the nesting bound.
enum class JsonWording {
  // As the JSON library writes them, position inside ("[json.exception.parse_error.101]
  // parse error at line 1, column 6: ..."); the server answers pass them on as they are.
  Library,
  // The description alone ("syntax error while parsing value - ..."): the caller adds
  // where the parser stopped in its own words.
  Description,
};

class StrictJsonReader : public nlohmann::json_sax<nlohmann::json> {
 public:
  bool null() override { return false; }
  bool boolean(bool) override { return false; }
  bool number_integer(number_integer_t) override { return false; }
  bool number_unsigned(number_unsigned_t) override { return false; }
  bool number_float(number_float_t, const string_t&) override { return false; }
  bool string(string_t&) override { return false; }
  bool binary(binary_t&) override { return false; }  // never produced from JSON text
  bool start_object(std::size_t) override { return false; }
  bool key(string_t&) override { return false; }
  bool end_object() override { return false; }
  bool start_array(std::size_t) override { return false; }
  bool end_array() override { return false; }
  bool parse_error(std::size_t position, const std::string& last_token,
                   const nlohmann::detail::exception& error) final;

  // Why the reader stopped, in its wording; empty when it refused an event silently.
  const std::string& problem() const { return problem_; }

 protected:
  explicit StrictJsonReader(JsonWording wording = JsonWording::Library) : wording_(wording) {}

  // A container opens: false, with the words, when it would be one level beyond
  // MAX_JSON_NESTING.
  bool enter();
  // A container closes; always true, so an end event can return it.
  bool leave() {
    --depth_;
    return true;
  }
  // Containers open around the next event: 0 outside the document.
  std::size_t depth() const { return depth_; }

  // Stops the parse with a sentence of the reader's own.
  bool refuse(std::string sentence) {
    problem_ = std::move(sentence);
    return false;
  }

 private:
  JsonWording wording_;
  std::size_t depth_ = 0;
  std::string problem_;
};

// Accepts every JSON value within the nesting bound: the plain check of a text's syntax
// and depth. A document from outside is read with read_strict_document
// (strict_json_document.h), which bounds the nesting the same way.
class AnyJsonValue final : public StrictJsonReader {
 public:
  explicit AnyJsonValue(JsonWording wording = JsonWording::Library) : StrictJsonReader(wording) {}

  bool null() override { return true; }
  bool boolean(bool) override { return true; }
  bool number_integer(number_integer_t) override { return true; }
  bool number_unsigned(number_unsigned_t) override { return true; }
  bool number_float(number_float_t, const string_t&) override { return true; }
  bool string(string_t&) override { return true; }
  bool start_object(std::size_t) override { return enter(); }
  bool key(string_t&) override { return true; }
  bool end_object() override { return leave(); }
  bool start_array(std::size_t) override { return enter(); }
  bool end_array() override { return leave(); }
};

// Runs the parser over `text` with `reader`: success when the text is one JSON value
// the reader accepted whole, otherwise the reader's problem, the parser's (worded by the
// reader) or "unreadable document" for a silent refusal. When `read` is given it is set
// to how many characters the parser had taken, so a caller can say where it stopped.
Outcome read_strict_json(std::string_view text, StrictJsonReader& reader,
                         std::size_t* read = nullptr);

}  // namespace ember
