// The list reader: a strict JSON reader driving a state machine, so no DOM is built
// and nothing recurses however deep the document is. Each record may be an object
// (unknown keys skipped) or a positional array.

#include "files/list/manifest_reader.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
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

enum class Field {
  Version,
  LauncherMin,
  LauncherUrl,
  Files,
  Path,
  Size,
  Sha256,
  IndexSize,
  IndexSha256,
  Unknown
};

const char* field_name(Field field) {
  switch (field) {
    case Field::Version: return "version";
    case Field::LauncherMin: return "launcher_min";
    case Field::LauncherUrl: return "launcher_url";
    case Field::Files: return "files";
    case Field::Path: return "path";
    case Field::Size: return "size";
    case Field::Sha256: return "sha256";
    case Field::IndexSize: return "index_size";
    case Field::IndexSha256: return "index_sha256";
    case Field::Unknown: break;
  }
  return "";
}

// Positional order of each record.
constexpr Field MANIFEST_ORDER[] = {Field::Version, Field::LauncherMin, Field::LauncherUrl,
                                    Field::Files};
constexpr Field ENTRY_ORDER[] = {Field::Path, Field::Size, Field::Sha256};
// Members only the object form knows, all optional.
constexpr Field ENTRY_EXTRAS[] = {Field::IndexSize, Field::IndexSha256};

enum class Frame { ManifestObject, ManifestArray, FilesArray, EntryObject, EntryArray, Skip };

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
    Frame frame = frames_.back();
    if (frame == Frame::Skip) return true;
    Field field = Field::Unknown;
    if (frame == Frame::ManifestObject) {
      for (Field f : MANIFEST_ORDER)
        if (name == field_name(f)) field = f;
    } else {
      for (Field f : ENTRY_ORDER)
        if (name == field_name(f)) field = f;
      if (frame == Frame::EntryObject)
        for (Field f : ENTRY_EXTRAS)
          if (name == field_name(f)) field = f;
    }
    if (field != Field::Unknown) {
      if (seen(field)) return refuse("duplicate field `" + name + "`");
      mark_seen(field);
    }
    pending_ = field;
    return true;
  }

  bool end_object() override { return close(); }
  bool end_array() override { return close(); }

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
      case Field::Sha256:
      case Field::IndexSha256: return Slot::Text;
      case Field::Files: return Slot::Files;
      case Field::Size:
      case Field::IndexSize: return Slot::Size;
      case Field::Unknown: break;
    }
    return Slot::Skip;
  }

  Field current_field() const {
    switch (frames_.back()) {
      case Frame::ManifestArray:
        return index_.back() < 4 ? MANIFEST_ORDER[index_.back()] : Field::Unknown;
      case Frame::EntryArray:
        return index_.back() < 3 ? ENTRY_ORDER[index_.back()] : Field::Unknown;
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
    return refuse(std::string(is_value ? "invalid value: " : "invalid type: ") + found.describe() +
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
      const bool integral =
          found.kind == Found::Kind::Integer || found.kind == Found::Kind::Unsigned;
      if (!integral || !fits_u64) return wrong_type(found, where);
      if (current_field() == Field::IndexSize)
        entry_.index_size = number;
      else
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
      case Field::IndexSha256: entry_.index_sha256 = text; break;
      default: break;
    }
  }

  // Unknown values are skipped by counting levels, within the base's nesting bound.
  bool open(Found::Kind kind) {
    if (!enter()) return false;
    const Slot where = slot();
    const bool object = kind == Found::Kind::Object;
    switch (where) {
      case Slot::Skip: return push(Frame::Skip);
      case Slot::Manifest:
        seen_manifest_ = 0;
        return push(object ? Frame::ManifestObject : Frame::ManifestArray);
      case Slot::Entry:
        if (manifest.files.size() == MAX_LIST_ENTRIES)
          return refuse("more than " + std::to_string(MAX_LIST_ENTRIES) + " files");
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
        if (!seen(Field::Version)) return refuse("missing field `version`");
        if (!seen(Field::Files)) return refuse("missing field `files`");
        break;
      case Frame::ManifestArray:
        if (count != 4)
          return refuse("invalid length " + std::to_string(count) +
                        ", expected struct Manifest with 4 elements");
        break;
      case Frame::EntryObject:
        for (Field f : ENTRY_ORDER)
          if (!seen(f)) return refuse(std::string("missing field `") + field_name(f) + "`");
        manifest.files.push_back(std::move(entry_));
        break;
      case Frame::EntryArray:
        if (count != 3)
          return refuse("invalid length " + std::to_string(count) +
                        ", expected struct FileEntry with 3 elements");
        manifest.files.push_back(std::move(entry_));
        break;
      case Frame::FilesArray:
      case Frame::Skip: break;
    }
    frames_.pop_back();
    index_.pop_back();
    leave();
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
            static_cast<unsigned>(field)) &
           1U;
  }
  void mark_seen(Field field) {
    unsigned& bits = frames_.back() == Frame::ManifestObject ? seen_manifest_ : seen_entry_;
    bits |= 1U << static_cast<unsigned>(field);
  }

  std::vector<Frame> frames_;
  std::vector<std::size_t> index_;  // per frame: elements (or members) completed
  Field pending_ = Field::Unknown;
  unsigned seen_manifest_ = 0;
  unsigned seen_entry_ = 0;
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
