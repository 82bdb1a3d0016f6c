// The list reader: a strict JSON reader driving a state machine over one table of
// fields per record, so no DOM is built and nothing recurses however deep the document
// is. A list of 100,000 files read into a document first took about twice the time and
// over twice the memory. Each record may be an object (unknown keys skipped) or a
// positional array.

#include "files/list/manifest_reader.h"

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/strict_json_reader.h"
#include "base/text.h"

namespace ember {
namespace {

using json = nlohmann::json;

// The kinds of value the parser can hand over, for the "invalid type" words.
struct Found {
  enum class Kind { Null, Boolean, Integer, Unsigned, Float, String, Object, Array };
  Kind kind;
  std::string text;  // the value as written, for scalars

  std::string describe() const {
    switch (kind) {
      case Kind::Null: return "null";
      case Kind::Boolean: return "boolean `" + text + "`";
      case Kind::Integer:
      case Kind::Unsigned: return "integer `" + text + "`";
      case Kind::Float: return "floating point `" + text + "`";
      case Kind::String: {
        // A list can hold megabytes in one string; the sentence shows only its start.
        constexpr std::size_t SHOWN = 64;
        const std::string shown = text.size() > SHOWN ? text.substr(0, SHOWN) : text;
        return "string " + json(shown).dump(-1, ' ', false, json::error_handler_t::replace) +
               (text.size() > SHOWN ? "..." : "");
      }
      case Kind::Object: return "map";
      case Kind::Array: return "sequence";
    }
    return "value";
  }
};

// What a value must be, from the place it arrives in.
enum class Expect { Manifest, Text, Files, Entry, Size, Anything };

// One field of a record: its key, what its value must be and where it is kept. Adding a
// field to the list means adding a row to one of the tables below.
struct FieldRule {
  std::string_view name;
  Expect expect;
  bool required;    // the object form must name it
  bool positional;  // the array form holds it, in the table's order
  std::string Manifest::*manifest_text = nullptr;
  std::string FileEntry::*entry_text = nullptr;
  std::uint64_t FileEntry::*entry_number = nullptr;
};

constexpr FieldRule MANIFEST_FIELDS[] = {
    {"version", Expect::Text, true, true, &Manifest::version},
    {"launcher_min", Expect::Text, false, true, &Manifest::launcher_min},
    {"launcher_url", Expect::Text, false, true, &Manifest::launcher_url},
    {"files", Expect::Files, true, true},
};

// The patch index has no place in the array form; it is named in the object form only.
constexpr FieldRule ENTRY_FIELDS[] = {
    {"path", Expect::Text, true, true, nullptr, &FileEntry::path},
    {"size", Expect::Size, true, true, nullptr, nullptr, &FileEntry::size},
    {"sha256", Expect::Text, true, true, nullptr, &FileEntry::sha256},
    {"index_size", Expect::Size, false, false, nullptr, nullptr, &FileEntry::index_size},
    {"index_sha256", Expect::Text, false, false, nullptr, &FileEntry::index_sha256},
};

// A record's fields with what the array form holds: the positional fields come first.
struct RecordRules {
  const char* words;  // in the "expected ..." sentences
  std::span<const FieldRule> fields;
  std::size_t positional;
};

constexpr std::size_t positional_count(std::span<const FieldRule> fields) {
  std::size_t count = 0;
  while (count < fields.size() && fields[count].positional) ++count;
  for (std::size_t i = count; i < fields.size(); ++i)
    if (fields[i].positional) return SIZE_MAX;  // a positional field after an object-only one
  return count;
}

constexpr RecordRules MANIFEST{"struct Manifest", MANIFEST_FIELDS,
                               positional_count(MANIFEST_FIELDS)};
constexpr RecordRules ENTRY{"struct FileEntry", ENTRY_FIELDS, positional_count(ENTRY_FIELDS)};
static_assert(MANIFEST.positional == 4 && ENTRY.positional == 3,
              "the array forms of the list are fixed: four and three elements");
// Which fields an object has named is kept as bits.
static_assert(std::size(MANIFEST_FIELDS) <= 32 && std::size(ENTRY_FIELDS) <= 32);

constexpr std::size_t NO_FIELD = SIZE_MAX;

// Its sentences leave out the position; read_manifest adds it.
class ManifestHandler final : public StrictJsonReader {
 public:
  ManifestHandler() : StrictJsonReader(JsonWording::Description) {}

  Manifest manifest;

  bool null() override { return scalar({Found::Kind::Null, ""}); }
  bool boolean(bool value) override {
    return scalar({Found::Kind::Boolean, value ? "true" : "false"});
  }
  bool number_integer(number_integer_t value) override {
    return scalar({Found::Kind::Integer, std::to_string(value)}, value >= 0,
                  static_cast<std::uint64_t>(value));
  }
  bool number_unsigned(number_unsigned_t value) override {
    return scalar({Found::Kind::Unsigned, std::to_string(value)}, true, value);
  }
  bool number_float(number_float_t, const string_t& text) override {
    // Integers beyond 64 bits arrive here too; their text has no fraction or exponent.
    const bool integral = text.find_first_of(".eE") == std::string::npos;
    return scalar({integral ? Found::Kind::Integer : Found::Kind::Float, text});
  }
  bool string(string_t& value) override { return scalar({Found::Kind::String, value}); }

  bool start_object(std::size_t) override { return open(Found::Kind::Object); }
  bool start_array(std::size_t) override { return open(Found::Kind::Array); }

  bool key(string_t& name) override {
    Frame& frame = frames_.back();
    if (frame.shape == Shape::Skip) return true;
    frame.pending = NO_FIELD;
    const auto& fields = frame.record->fields;
    for (std::size_t i = 0; i < fields.size(); ++i) {
      if (name != fields[i].name) continue;
      if ((frame.seen >> i) & 1U) return refuse("duplicate field `" + name + "`");
      frame.seen |= 1U << i;
      frame.pending = i;
    }
    return true;
  }

  bool end_object() override { return close(); }
  bool end_array() override { return close(); }

 private:
  // The containers a list is made of; whatever an unknown key holds is skipped.
  enum class Shape { RecordObject, RecordArray, Files, Skip };

  struct Frame {
    Shape shape;
    const RecordRules* record = nullptr;  // for the two shapes of a record
    std::size_t count = 0;                // elements (or members) completed
    std::size_t pending = NO_FIELD;       // an object's current field, by its row
    std::uint32_t seen = 0;               // the rows an object has named
  };

  // The row of the field the next value belongs to, if any.
  const FieldRule* field_here() const {
    const Frame& frame = frames_.back();
    std::size_t row = NO_FIELD;
    if (frame.shape == Shape::RecordObject) row = frame.pending;
    if (frame.shape == Shape::RecordArray && frame.count < frame.record->positional)
      row = frame.count;
    return row == NO_FIELD ? nullptr : &frame.record->fields[row];
  }

  Expect expected_here() const {
    if (frames_.empty()) return Expect::Manifest;
    if (frames_.back().shape == Shape::Files) return Expect::Entry;
    const FieldRule* field = field_here();
    return field == nullptr ? Expect::Anything : field->expect;
  }

  static const char* expected_words(Expect expect) {
    switch (expect) {
      case Expect::Manifest: return MANIFEST.words;
      case Expect::Text: return "a string";
      case Expect::Files: return "a sequence";
      case Expect::Entry: return ENTRY.words;
      case Expect::Size: return "a non-negative integer that fits 64 bits";
      case Expect::Anything: break;
    }
    return "a value";
  }

  bool wrong_type(const Found& found, Expect expect) {
    const bool is_value = found.kind == Found::Kind::Integer && expect == Expect::Size;
    return refuse(std::string(is_value ? "invalid value: " : "invalid type: ") + found.describe() +
                  ", expected " + expected_words(expect));
  }

  bool scalar(const Found& found, bool fits_u64 = false, std::uint64_t number = 0) {
    const Expect expect = expected_here();
    if (expect == Expect::Anything) return advance();
    if (expect == Expect::Text) {
      if (found.kind != Found::Kind::String) return wrong_type(found, expect);
      const FieldRule& field = *field_here();
      if (field.manifest_text != nullptr) manifest.*field.manifest_text = found.text;
      if (field.entry_text != nullptr) entry_.*field.entry_text = found.text;
      return advance();
    }
    if (expect == Expect::Size) {
      const bool integral =
          found.kind == Found::Kind::Integer || found.kind == Found::Kind::Unsigned;
      if (!integral || !fits_u64) return wrong_type(found, expect);
      entry_.*field_here()->entry_number = number;
      return advance();
    }
    return wrong_type(found, expect);
  }

  // Unknown values are skipped by counting levels, within the base's nesting bound.
  bool open(Found::Kind kind) {
    if (!enter()) return false;
    const Expect expect = expected_here();
    const Shape record_shape =
        kind == Found::Kind::Object ? Shape::RecordObject : Shape::RecordArray;
    switch (expect) {
      case Expect::Anything: return push({Shape::Skip});
      case Expect::Manifest: return push({record_shape, &MANIFEST});
      case Expect::Entry:
        if (manifest.files.size() == MAX_LIST_ENTRIES)
          return refuse("more than " + std::to_string(MAX_LIST_ENTRIES) + " files");
        entry_ = FileEntry{};
        return push({record_shape, &ENTRY});
      case Expect::Files:
        if (kind == Found::Kind::Object) return wrong_type({kind, ""}, expect);
        return push({Shape::Files});
      case Expect::Text:
      case Expect::Size: return wrong_type({kind, ""}, expect);
    }
    return false;
  }

  bool push(Frame frame) {
    frames_.push_back(frame);
    return true;
  }

  bool close() {
    const Frame& frame = frames_.back();
    if (frame.shape == Shape::RecordObject) {
      const auto& fields = frame.record->fields;
      for (std::size_t i = 0; i < fields.size(); ++i)
        if (fields[i].required && !((frame.seen >> i) & 1U))
          return refuse("missing field `" + std::string(fields[i].name) + "`");
    }
    if (frame.shape == Shape::RecordArray && frame.count != frame.record->positional)
      return refuse("invalid length " + std::to_string(frame.count) + ", expected " +
                    frame.record->words + " with " + std::to_string(frame.record->positional) +
                    " elements");
    const bool entry = frame.record == &ENTRY;
    if (entry) manifest.files.push_back(std::move(entry_));
    frames_.pop_back();
    leave();
    if (frames_.empty()) return true;
    if (entry) entry_ = FileEntry{};
    return advance();
  }

  // A value is complete: arrays move to their next element, objects wait for a key.
  bool advance() {
    if (!frames_.empty()) {
      Frame& frame = frames_.back();
      ++frame.count;
      frame.pending = NO_FIELD;
    }
    return true;
  }

  std::vector<Frame> frames_;
  FileEntry entry_;
};

// Line from 1, column = characters read on that line (0 before the first).
std::string position_of(std::string_view text, std::size_t consumed) {
  const text::TextPosition at = text::position_in(text, consumed);
  return " at line " + std::to_string(at.line_breaks + 1) + " column " + std::to_string(at.column);
}

}  // namespace

Result<Manifest> read_manifest(std::string_view text) {
  ManifestHandler handler;
  std::size_t read = 0;
  if (auto outcome = read_strict_json(text, handler, &read); !outcome)
    return outcome.failure().reworded(outcome.error() + position_of(text, read));
  return std::move(handler.manifest);
}

}  // namespace ember
