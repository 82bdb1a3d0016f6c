#pragma once
// A small JSON text from outside read into a nlohmann document under the strict
// reader's rules (strict_json_reader.h): one value, nothing after it, no NUL, nesting
// bounded before anything is built, and, unless a reader says otherwise, no key twice in
// one object. The document is built from the parser's events by an explicit stack, so
// nothing recurses while the text is read, and a reader names which values it wants
// built, so a large answer of things the launcher never reads costs no memory.
//
// A reader then checks the document's types and fields in one function of its own, in
// one place per record.

#include <cstddef>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/result.h"
#include "base/strict_json_reader.h"

namespace ember {

// What a key seen twice in one object means.
enum class RepeatedKeys {
  Refused,     // the text is refused: a record of our own never repeats a key
  LastCounts,  // the later member replaces the earlier one whole, as a server's parser does
};

// One step from the root of the document to a value.
struct JsonStep {
  std::string key;        // the member's key; empty for an element
  bool element = false;   // an element of an array
  std::size_t index = 0;  // an element's place in its array, from 0
};

struct StrictDocumentRules {
  JsonWording wording = JsonWording::Library;
  RepeatedKeys repeated_keys = RepeatedKeys::Refused;
  // Which values to build, by the steps from the root to them; every value when empty.
  // A value left out is still read through and checked (syntax, UTF-8, the nesting
  // bound) but is not in the document; a container that is built holds only its wanted
  // contents, and is empty when none are. Repeated keys are looked for among the members
  // built.
  std::function<bool(std::span<const JsonStep> path)> wanted;
  // When given, each member of a root object is handed over as soon as its value is
  // whole, instead of being kept in the document (whose root object then stays empty).
  // A reader of a long record so never holds it twice, and sees every value of a
  // repeated key; repeated keys are then its own business. A failure stops the read
  // with its sentence.
  std::function<Outcome(std::string& key, nlohmann::json& value)> take_member;
};

// The document `text` holds, or why it is refused: the parser's fault in the rules'
// wording, the nesting bound's sentence, a repeated key's, or the member taker's. When
// `read` is given it is set to how many characters the parser had taken, so a caller
// can say where it stopped.
Result<nlohmann::json> read_strict_document(std::string_view text,
                                            const StrictDocumentRules& rules = {},
                                            std::size_t* read = nullptr);

}  // namespace ember
