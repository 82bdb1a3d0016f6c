// Reading and writing the record file. The text itself is read by the compact and
// strict readers and written compactly by hand.

#include "files/launcher_state.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <exception>
#include <string>
#include <utility>
#include <vector>

#include "files/state_compact_reader.h"
#include "files/state_strict_reader.h"
#include "store/hex.h"
#include "store/small_file.h"
#include "store/unique_fd.h"

namespace ember {
namespace {

// Far more than the record of any real game, whose files list is itself bounded; a
// file beyond it was not written by the launcher and would only fill memory.
constexpr std::size_t MAX_STATE_BYTES = std::size_t{256} << 20;

// Reads straight into a buffer sized from the file's length, so a record of several
// megabytes is neither copied through a small buffer nor grown step by step. Only a
// regular file of bounded size is read: a FIFO put under the name would otherwise
// block every verification.
bool read_whole(const std::filesystem::path& path, std::vector<char>& text) {
  // O_NONBLOCK: opening a FIFO does not wait for a writer; it is refused just below.
  const UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  if (!fd.valid()) return false;
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
  if (static_cast<std::uint64_t>(info.st_size) > MAX_STATE_BYTES) return false;
  std::size_t length = 0;
  // One byte more than the length, so reaching the end needs no second resize.
  text.resize(static_cast<std::size_t>(info.st_size) + 1);
  for (;;) {
    if (length == text.size()) {
      if (text.size() > MAX_STATE_BYTES) return false;  // the file grew meanwhile, too far
      text.resize(text.size() * 2);
    }
    const ssize_t got = ::read(fd.get(), text.data() + length, text.size() - length);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return false;
    if (got == 0) break;
    length += static_cast<std::size_t>(got);
  }
  text.resize(length);
  return true;
}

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
    std::vector<char> text;
    if (!read_whole(dir / STATE_FILE_NAME, text)) return {};
    return read_state_text(std::move(text));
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
