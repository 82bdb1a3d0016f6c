#include "base/strict_json_reader.h"

#include <exception>
#include <iterator>
#include <optional>

#include "base/text.h"

namespace ember {
namespace {

using json = nlohmann::json;

// A character iterator that tells a shared counter how far the parser has read, so
// that a fault found in a reader's event can say where it is.
class CountingIterator {
 public:
  using iterator_category = std::input_iterator_tag;
  using value_type = char;
  using difference_type = std::ptrdiff_t;
  using pointer = const char*;
  using reference = const char&;

  CountingIterator() = default;
  CountingIterator(const char* at, const char** furthest) : at_(at), furthest_(furthest) {}

  reference operator*() const { return *at_; }
  CountingIterator& operator++() {
    ++at_;
    if (furthest_ != nullptr) *furthest_ = at_;
    return *this;
  }
  CountingIterator operator++(int) {
    CountingIterator before = *this;
    ++*this;
    return before;
  }
  bool operator==(const CountingIterator& other) const { return at_ == other.at_; }

 private:
  const char* at_ = nullptr;
  const char** furthest_ = nullptr;
};

// Where the parser stands after `consumed` characters, counted as the JSON library
// counts: lines from 0, the characters read on the current line.
nlohmann::detail::position_t position_after(std::string_view text, std::size_t consumed) {
  const text::TextPosition position = text::position_in(text, consumed);
  nlohmann::detail::position_t at;
  at.chars_read_total = consumed;
  at.lines_read = position.line_breaks;
  at.chars_read_current_line = position.column;
  return at;
}

}  // namespace

bool StrictJsonReader::parse_error(std::size_t, const std::string&,
                                   const nlohmann::detail::exception& error) {
  std::string text = error.what();
  if (wording_ == JsonWording::Description) {
    // The library's text carries its own head and position; keep only the description.
    const auto at = text.find("parse error");
    const auto colon = text.find(": ", at == std::string::npos ? 0 : at);
    if (colon != std::string::npos) text.erase(0, colon + 2);
  }
  problem_ = std::move(text);
  return false;
}

bool StrictJsonReader::enter() {
  if (depth_ >= MAX_JSON_NESTING) {
    const std::string limit = std::to_string(MAX_JSON_NESTING);
    return refuse(wording_ == JsonWording::Library
                      ? "the JSON text is nested more than " + limit + " levels deep"
                      : "nesting deeper than " + limit + " levels");
  }
  ++depth_;
  return true;
}

Outcome read_strict_json(std::string_view full_text, StrictJsonReader& reader, std::size_t* read) {
  // The JSON library takes a NUL byte for the end of the text and would accept
  // whatever follows it. A NUL is never valid JSON text, so the document is read up to
  // it, and if that much is a whole document the NUL is a trailing character.
  const std::size_t nul = full_text.find('\0');
  const std::string_view text = full_text.substr(0, nul);
  const char* furthest = text.data();
  bool accepted = false;
  std::optional<std::string> thrown;
  try {
    if (read == nullptr) {
      accepted = json::sax_parse(text, &reader);
    } else {
      const CountingIterator first(text.data(), &furthest);
      const CountingIterator last(text.data() + text.size(), nullptr);
      accepted = json::sax_parse(first, last, &reader);
    }
  } catch (const std::exception& error) {
    // Only an allocation failure could land here; keep it a value like the rest.
    thrown = error.what();
  }
  if (read != nullptr) *read = static_cast<std::size_t>(furthest - text.data());
  if (thrown) return Failure{ErrorCode::Internal, std::move(*thrown)};
  if (!accepted)
    return Failure{ErrorCode::Damaged,
                   reader.problem().empty() ? "unreadable document" : reader.problem()};
  if (nul == std::string_view::npos) return {};

  const auto at = position_after(full_text, nul + 1);
  if (read != nullptr) *read = at.chars_read_total;
  reader.parse_error(at.chars_read_total, std::string(1, '\0'),
                     nlohmann::detail::parse_error::create(
                         101, at,
                         "syntax error while parsing value - unexpected NUL byte; expected end "
                         "of input",
                         nullptr));
  return Failure{ErrorCode::Damaged, reader.problem()};
}

}  // namespace ember
