// Reading and writing the record file. The text itself is read by the compact and
// strict readers and written compactly by hand.

#include "files/state/launcher_state.h"

#include <charconv>
#include <cstdio>
#include <exception>
#include <string>
#include <utility>
#include <vector>

#include "base/hex.h"
#include "base/small_file.h"
#include "files/state/state_compact_reader.h"
#include "files/state/state_strict_reader.h"

namespace ember {
namespace {

// Far more than the record of any real game, whose files list is itself bounded; a
// file beyond it was not written by the launcher and would only fill memory.
constexpr std::size_t MAX_STATE_BYTES = std::size_t{256} << 20;

// Standard JSON escaping, byte for byte what nlohmann writes. Written out here
// because the record is rewritten after every downloaded file and a serializer per
// string made that the slowest part of a repeat verification.
void append_quoted(std::string& out, std::string_view text) {
  out += '"';
  std::size_t plain = 0;  // start of the run of characters that need no escape
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte >= 0x20 && byte != '"' && byte != '\\') continue;  // UTF-8 passes through
    out.append(text, plain, i - plain);
    plain = i + 1;
    switch (byte) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default: out += "\\u00"; append_hex_byte(out, byte);
    }
  }
  out.append(text, plain, text.size() - plain);
  out += '"';
}

void append_number(std::string& out, std::uint64_t value) {
  char digits[20];
  const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
  out.append(digits, end);
}

}  // namespace

LauncherState load_state(const std::filesystem::path& dir) {
  try {
    // Only a regular file of bounded size is read: a FIFO put under the name would
    // otherwise block every verification.
    auto text = read_small_file<std::vector<char>>(dir / STATE_FILE_NAME, MAX_STATE_BYTES);
    if (!text) return {};
    return read_state_text(std::move(*text));
  } catch (const std::exception&) {
    return {};  // only an allocation failure; the record is a cache
  }
}

LauncherState read_state_text(std::vector<char> text) {
  if (auto compact = read_state_compact(text)) return std::move(*compact);
  if (auto strict = read_state_strict(std::string_view(text.data(), text.size())))
    return std::move(*strict);
  return {};
}

std::string state_to_text(const LauncherState& state) {
  std::string out = "{";
  std::size_t length = 2;
  for (const auto& record : state.records_)
    length += record.source.empty() ? 128 : record.source.size() + 1;
  out.reserve(length);
  bool first = true;
  for (const auto& record : state.records_) {
    if (!first) out += ',';
    first = false;
    // Read from the compact form and unchanged since: the bytes are exactly what
    // the lines below would write.
    if (!record.source.empty()) {
      out += record.source;
      continue;
    }
    append_quoted(out, record.name);
    out += ":[";
    append_number(out, record.known.size);
    out += ',';
    append_number(out, record.known.modified);
    out += ',';
    append_quoted(out, record.known.sha256);
    out += ']';
  }
  out += '}';
  return out;
}

void save_state(const std::filesystem::path& dir, const LauncherState& state) {
  std::string text;
  try {
    text = state_to_text(state);
  } catch (const std::exception&) {
    return;  // only an allocation failure; the old record stays
  }
  // Through a side file that is not followed if it is a link, flushed, renamed over
  // the record and its folder flushed; a failure keeps the old record, which is only a
  // cache.
  (void)replace_small_file(dir / STATE_FILE_NAME, text, FileAccess::Default, Durability::Flushed);
}

}  // namespace ember
