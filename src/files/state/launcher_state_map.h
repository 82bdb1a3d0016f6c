#pragma once
// The launcher state in memory: for each list name, what the file looked like
// when the launcher last hashed or installed it. Reading and writing its file are in
// launcher_state.h.

#include <cstdint>
#include <deque>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace ember {

struct KnownFile {
  std::uint64_t size = 0;
  std::uint64_t modified = 0;  // whole seconds since 1970; 0 when unknown or earlier
  std::string sha256;          // lower-case hexadecimal

  bool operator==(const KnownFile&) const = default;
};

// A record as the map keeps it; the digest lives in the map.
struct KnownFileView {
  std::uint64_t size = 0;
  std::uint64_t modified = 0;
  std::string_view sha256;
};

// Keyed by the name exactly as the list writes it, one record per name.
//
// Records keep the order in which their names were first added, and are written in
// that order. After one full verification that is the list's own order, so the next
// start reads the records into memory in the order verification asks for them, and
// a record read from the compact file keeps pointing into the file's text instead of
// owning copies of its name and digest. Both matter on a repeat start of a large
// installation, where the metadata calls are the only other work.
class LauncherState {
 public:
  LauncherState() = default;
  LauncherState(std::initializer_list<std::pair<std::string_view, KnownFile>> records);
  LauncherState(LauncherState&&) noexcept = default;
  LauncherState& operator=(LauncherState&&) noexcept = default;
  // Records point into storage the object owns; a copy would have to rebuild them all.
  LauncherState(const LauncherState&) = delete;
  LauncherState& operator=(const LauncherState&) = delete;

  // Nothing when the name has no record. The pointer stays valid while the map
  // lives, also across later changes, and shows the record's current value.
  const KnownFileView* find(std::string_view name) const;
  // The same, but first tries the record at position `expected` in the order and
  // leaves `expected` just after the record found. Walking a list in the record's own
  // order this needs no hashing at all.
  const KnownFileView* find(std::string_view name, std::size_t& expected) const;
  // A copy of the record; throws std::out_of_range when there is none.
  KnownFile at(std::string_view name) const;
  std::size_t count(std::string_view name) const { return find(name) ? 1 : 0; }
  std::size_t size() const { return records_.size(); }
  bool empty() const { return records_.empty(); }

  const KnownFileView& insert_or_assign(std::string_view name, const KnownFile& known);
  void reserve(std::size_t count) { index_.reserve(count); }

  // Every record, in order.
  template <class Visit>
  void for_each(Visit&& visit) const {
    for (const Record& record : records_) visit(record.name, record.known);
  }

  // Same names with equal records, in any order.
  friend bool operator==(const LauncherState& a, const LauncherState& b);

 private:
  friend std::optional<LauncherState> read_state_compact(std::vector<char>& text);
  friend std::string state_to_text(const LauncherState& state);

  struct Record {
    std::string_view name;
    KnownFileView known;
    std::size_t position = 0;  // in records_
    std::string_view source;   // the member's bytes in text_, while it is unchanged
  };

  // Name and digest (and source) must already live in text_ or owned_.
  const KnownFileView& put(std::string_view name, const KnownFileView& known,
                           std::string_view source = {});
  std::string_view own(std::string_view text);

  std::vector<char> text_;         // a compact record file's text, when read from one
  std::deque<std::string> owned_;  // names and digests that are not in text_
  std::deque<Record> records_;     // a deque never moves what it holds
  std::unordered_map<std::string_view, Record*> index_;
};

}  // namespace ember
