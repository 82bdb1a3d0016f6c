// The list reader: nlohmann's SAX parser (iterative) driving a strict state machine,
// so no DOM is built and nothing recurses however deep the document is. Each record
// may be an object (unknown keys skipped) or a positional array.

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "files/manifest.h"

namespace ember {
namespace {

using json = nlohmann::json;

// Unknown values are skipped by counting levels. The known structure is three levels
// deep; anything much deeper is not a list this launcher could use.
constexpr std::size_t MAX_DEPTH = 128;

// A character iterator that tells a shared counter how far the parser has read, so
// that errors found in the callbacks can say where they are.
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

enum class Field { Version, LauncherMin, LauncherUrl, Files, Path, Size, Sha256, Unknown };

const char* field_name(Field field) {
  switch (field) {
    case Field::Version: return "version";
    case Field::LauncherMin: return "launcher_min";
    case Field::LauncherUrl: return "launcher_url";
    case Field::Files: return "files";
    case Field::Path: return "path";
    case Field::Size: return "size";
    case Field::Sha256: return "sha256";
    case Field::Unknown: break;
  }
  return "";
}

// Positional order of each record.
constexpr Field MANIFEST_ORDER[] = {Field::Version, Field::LauncherMin, Field::LauncherUrl,
                                    Field::Files};
constexpr Field ENTRY_ORDER[] = {Field::Path, Field::Size, Field::Sha256};

enum class Frame { ManifestObject, ManifestArray, FilesArray, EntryObject, EntryArray, Skip };

class ManifestHandler final : public nlohmann::json_sax<json> {
 public:
  explicit ManifestHandler(const char* const* furthest) : furthest_(furthest) {}

  Manifest manifest;
  std::string problem;  // without the position
  bool has_problem() const { return !problem.empty(); }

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
  bool binary(binary_t&) override { return fail("binary values are not JSON"); }

  bool start_object(std::size_t) override { return open(Found::Kind::Object); }
  bool start_array(std::size_t) override { return open(Found::Kind::Array); }

  bool key(string_t& name) override {
    Frame frame = frames_.back();
    if (frame == Frame::Skip) return true;
    Field field = Field::Unknown;
    if (frame == Frame::ManifestObject) {
      for (Field f : MANIFEST_ORDER)
        if (name == field_name(f)) field = f;
    } else {
      for (Field f : ENTRY_ORDER)
        if (name == field_name(f)) field = f;
    }
    if (field != Field::Unknown) {
      if (seen(field)) return fail("duplicate field `" + name + "`");
      mark_seen(field);
    }
    pending_ = field;
    return true;
  }

  bool end_object() override { return close(); }
  bool end_array() override { return close(); }

  bool parse_error(std::size_t, const std::string&,
                   const nlohmann::detail::exception& error) override {
    // nlohmann's text carries its own position prefix; keep only the description.
    std::string text = error.what();
    const auto at = text.find("parse error");
    const auto colon = text.find(": ", at == std::string::npos ? 0 : at);
    problem = colon == std::string::npos ? text : text.substr(colon + 2);
    return false;
  }

 private:
  // What the next value must be, from the frame it arrives in.
  enum class Slot { Manifest, Text, Files, Entry, Size, Skip };

  Slot slot() const {
    if (frames_.empty()) return Slot::Manifest;
    switch (frames_.back()) {
      case Frame::ManifestObject:
      case Frame::EntryObject: return slot_for(pending_);
      case Frame::ManifestArray:
        return index_.back() < 4 ? slot_for(MANIFEST_ORDER[index_.back()]) : Slot::Skip;
      case Frame::EntryArray:
        return index_.back() < 3 ? slot_for(ENTRY_ORDER[index_.back()]) : Slot::Skip;
      case Frame::FilesArray: return Slot::Entry;
      case Frame::Skip: return Slot::Skip;
    }
    return Slot::Skip;
  }

  static Slot slot_for(Field field) {
    switch (field) {
      case Field::Version:
      case Field::LauncherMin:
      case Field::LauncherUrl:
      case Field::Path:
      case Field::Sha256: return Slot::Text;
      case Field::Files: return Slot::Files;
      case Field::Size: return Slot::Size;
      case Field::Unknown: break;
    }
    return Slot::Skip;
  }

  Field current_field() const {
    switch (frames_.back()) {
      case Frame::ManifestArray: return index_.back() < 4 ? MANIFEST_ORDER[index_.back()] : Field::Unknown;
      case Frame::EntryArray: return index_.back() < 3 ? ENTRY_ORDER[index_.back()] : Field::Unknown;
      default: return pending_;
    }
  }

  static const char* expected_words(Slot slot) {
    switch (slot) {
      case Slot::Manifest: return "struct Manifest";
      case Slot::Text: return "a string";
      case Slot::Files: return "a sequence";
      case Slot::Entry: return "struct FileEntry";
      case Slot::Size: return "a non-negative integer that fits 64 bits";
      case Slot::Skip: break;
    }
    return "a value";
  }

  bool wrong_type(const Found& found, Slot slot) {
    const bool is_value = found.kind == Found::Kind::Integer && slot == Slot::Size;
    return fail(std::string(is_value ? "invalid value: " : "invalid type: ") + found.describe() +
                ", expected " + expected_words(slot));
  }

  bool scalar(const Found& found, bool fits_u64 = false, std::uint64_t number = 0) {
    const Slot where = slot();
    if (where == Slot::Skip) return advance();
    if (where == Slot::Text) {
      if (found.kind != Found::Kind::String) return wrong_type(found, where);
      store_text(found.text);
      return advance();
    }
    if (where == Slot::Size) {
      const bool integral = found.kind == Found::Kind::Integer || found.kind == Found::Kind::Unsigned;
      if (!integral || !fits_u64) return wrong_type(found, where);
      entry_.size = number;
      return advance();
    }
    return wrong_type(found, where);
  }

  void store_text(const std::string& text) {
    switch (current_field()) {
      case Field::Version: manifest.version = text; break;
      case Field::LauncherMin: manifest.launcher_min = text; break;
      case Field::LauncherUrl: manifest.launcher_url = text; break;
      case Field::Path: entry_.path = text; break;
      case Field::Sha256: entry_.sha256 = text; break;
      default: break;
    }
  }

  bool open(Found::Kind kind) {
    if (frames_.size() >= MAX_DEPTH) return fail("nesting deeper than " + std::to_string(MAX_DEPTH) + " levels");
    const Slot where = slot();
    const bool object = kind == Found::Kind::Object;
    switch (where) {
      case Slot::Skip: return push(Frame::Skip);
      case Slot::Manifest:
        seen_manifest_ = 0;
        return push(object ? Frame::ManifestObject : Frame::ManifestArray);
      case Slot::Entry:
        entry_ = FileEntry{};
        seen_entry_ = 0;
        return push(object ? Frame::EntryObject : Frame::EntryArray);
      case Slot::Files:
        if (object) return wrong_type({kind, ""}, where);
        return push(Frame::FilesArray);
      case Slot::Text:
      case Slot::Size: return wrong_type({kind, ""}, where);
    }
    return false;
  }

  bool push(Frame frame) {
    frames_.push_back(frame);
    index_.push_back(0);
    pending_ = Field::Unknown;
    return true;
  }

  bool close() {
    const Frame frame = frames_.back();
    const std::size_t count = index_.back();
    switch (frame) {
      case Frame::ManifestObject:
        if (!seen(Field::Version)) return fail("missing field `version`");
        if (!seen(Field::Files)) return fail("missing field `files`");
        break;
      case Frame::ManifestArray:
        if (count != 4)
          return fail("invalid length " + std::to_string(count) +
                      ", expected struct Manifest with 4 elements");
        break;
      case Frame::EntryObject:
        for (Field f : ENTRY_ORDER)
          if (!seen(f)) return fail(std::string("missing field `") + field_name(f) + "`");
        manifest.files.push_back(std::move(entry_));
        break;
      case Frame::EntryArray:
        if (count != 3)
          return fail("invalid length " + std::to_string(count) +
                      ", expected struct FileEntry with 3 elements");
        manifest.files.push_back(std::move(entry_));
        break;
      case Frame::FilesArray:
      case Frame::Skip: break;
    }
    frames_.pop_back();
    index_.pop_back();
    if (frames_.empty()) return true;
    if (frame == Frame::EntryObject || frame == Frame::EntryArray) entry_ = FileEntry{};
    return advance();
  }

  // A value is complete: arrays move to their next element, objects wait for a key.
  bool advance() {
    if (!frames_.empty()) {
      ++index_.back();
      if (frames_.back() != Frame::Skip) pending_ = Field::Unknown;
    }
    return true;
  }

  bool seen(Field field) const {
    return ((frames_.back() == Frame::ManifestObject ? seen_manifest_ : seen_entry_) >>
            static_cast<unsigned>(field)) & 1U;
  }
  void mark_seen(Field field) {
    unsigned& bits = frames_.back() == Frame::ManifestObject ? seen_manifest_ : seen_entry_;
    bits |= 1U << static_cast<unsigned>(field);
  }

  bool fail(std::string text) {
    problem = std::move(text);
    return false;
  }

  const char* const* furthest_;
  std::vector<Frame> frames_;
  std::vector<std::size_t> index_;  // per frame: elements (or members) completed
  Field pending_ = Field::Unknown;
  unsigned seen_manifest_ = 0;
  unsigned seen_entry_ = 0;
  FileEntry entry_;
};

// Line from 1, column = characters read on that line (0 before the first).
std::string position_of(std::string_view text, std::size_t consumed) {
  std::size_t line = 1;
  std::size_t line_start = 0;
  for (std::size_t i = 0; i < consumed && i < text.size(); ++i) {
    if (text[i] == '\n') {
      ++line;
      line_start = i + 1;
    }
  }
  return " at line " + std::to_string(line) + " column " + std::to_string(consumed - line_start);
}

}  // namespace

Result<Manifest> read_manifest(std::string_view full_text) {
  // The JSON library takes a NUL byte for the end of the text and would accept
  // whatever follows it. A NUL is never valid JSON text, so the document is read up
  // to it, and if that much is a whole document the NUL is a trailing character.
  const std::size_t nul = full_text.find('\0');
  const std::string_view text = full_text.substr(0, nul);
  const char* furthest = text.data();
  ManifestHandler handler(&furthest);
  CountingIterator first(text.data(), &furthest);
  CountingIterator last(text.data() + text.size(), nullptr);
  bool ok = false;
  try {
    ok = json::sax_parse(first, last, &handler);
  } catch (const std::exception& error) {
    // Only an allocation failure could land here; keep it a value like the rest.
    handler.problem = error.what();
  }
  if (!ok || handler.has_problem()) {
    if (handler.problem.empty()) handler.problem = "unreadable document";
    const auto consumed = static_cast<std::size_t>(furthest - text.data());
    return Failure{handler.problem + position_of(text, consumed)};
  }
  if (nul != std::string_view::npos) {
    return Failure{"syntax error while parsing value - unexpected NUL byte; expected end of input" +
                   position_of(full_text, nul + 1)};
  }
  return std::move(handler.manifest);
}

}  // namespace ember
