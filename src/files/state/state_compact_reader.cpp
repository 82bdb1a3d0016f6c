// The reader for the record exactly as save_state writes it:
//   {"name":[size,modified,"digest"],...}
// with no white space inside and strings of printable ASCII without escapes. A repeat
// start of a large installation reads this form every time, and a general JSON parser
// spent about as long on it as the metadata calls for all the files together.
//
// It declines (nothing) at the first byte that leaves this form, without judging the
// text; the strict reader then decides. So it must never accept a text that the
// strict reader would refuse or read differently: numbers are plain digits without a
// leading zero that fit 64 bits, and only white space may follow the closing brace.

#include "files/state/state_compact_reader.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>

namespace ember {
namespace {

class CompactCursor {
 public:
  explicit CompactCursor(std::string_view text)
      : at_(text.data()), end_(text.data() + text.size()) {}

  const char* at() const { return at_; }

  bool take(char expected) {
    if (at_ == end_ || *at_ != expected) return false;
    ++at_;
    return true;
  }

  // A quoted string that needs no unescaping and cannot hold invalid UTF-8 or a raw
  // control character; anything else is left to the strict reader.
  bool plain_string(std::string_view& out) {
    if (!take('"')) return false;
    const void* quote = std::memchr(at_, '"', static_cast<std::size_t>(end_ - at_));
    if (quote == nullptr) return false;
    const char* close = static_cast<const char*>(quote);
    const bool plain = std::all_of(at_, close, [](char c) {
      const auto byte = static_cast<unsigned char>(c);
      return byte >= 0x20 && byte < 0x7f && byte != '\\';
    });
    if (!plain) return false;
    out = std::string_view(at_, static_cast<std::size_t>(close - at_));
    at_ = close + 1;
    return true;
  }

  // JSON's own form of a non-negative integer: "0" or digits not starting with 0. What
  // follows is checked by the caller, so "1.5" or "1e3" are declined there.
  bool plain_number(std::uint64_t& out) {
    if (at_ == end_ || *at_ < '0' || *at_ > '9') return false;
    if (*at_ == '0' && end_ - at_ > 1 && at_[1] >= '0' && at_[1] <= '9') return false;
    const auto [next, error] = std::from_chars(at_, end_, out);
    if (error != std::errc{}) return false;  // beyond 64 bits
    at_ = next;
    return true;
  }

  // Only the white space JSON allows may follow the value.
  bool only_space_left() {
    while (at_ != end_ && (*at_ == ' ' || *at_ == '\t' || *at_ == '\n' || *at_ == '\r')) ++at_;
    return at_ == end_;
  }

 private:
  const char* at_;
  const char* end_;
};

}  // namespace

std::optional<LauncherState> read_state_compact(std::vector<char>& text) {
  const std::string_view view(text.data(), text.size());
  CompactCursor cursor(view);
  if (!cursor.take('{')) return std::nullopt;
  LauncherState state;
  // One '[' per member in this form, so the index never grows while it is read.
  state.reserve(static_cast<std::size_t>(std::count(view.begin(), view.end(), '[')));
  if (!cursor.take('}')) {
    do {
      const char* member = cursor.at();
      std::string_view name;
      KnownFileView known;
      if (!cursor.plain_string(name) || !cursor.take(':') || !cursor.take('[') ||
          !cursor.plain_number(known.size) || !cursor.take(',') ||
          !cursor.plain_number(known.modified) || !cursor.take(',') ||
          !cursor.plain_string(known.sha256) || !cursor.take(']')) {
        return std::nullopt;
      }
      // Both strings stay where they are: the map takes the text over below, and a
      // vector keeps its bytes in place when it is moved.
      // A name that occurs twice: the later value counts. A member left unchanged is
      // written out again as these same bytes.
      state.put(name, known,
                std::string_view(member, static_cast<std::size_t>(cursor.at() - member)));
    } while (cursor.take(','));
    if (!cursor.take('}')) return std::nullopt;
  }
  if (!cursor.only_space_left()) return std::nullopt;
  state.text_ = std::move(text);
  text.clear();
  return state;
}

}  // namespace ember
