#pragma once
// Reading a server's JSON answer for the few members the launcher uses. The document
// built holds only those members, the rest being read through and checked without a
// value kept, so memory stays near the size of those members whatever else the answer
// holds; a whole DOM of 8 MiB of "[{},{},...]" took over 200 MiB.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace ember {

// A top-level member (`inner` empty), or a member of a top-level member that is an
// object.
struct MemberPath {
  std::string_view outer;
  std::string_view inner;
};

// A member's value when it is one of the kinds the launcher reads. A missing member,
// and one holding null, a fraction, an object, an array or an integer outside the
// signed 64-bit range, are all None.
struct MemberValue {
  enum class Kind { None, Boolean, Integer, String };
  Kind kind = Kind::None;
  bool boolean = false;
  std::int64_t integer = 0;
  std::string text;

  bool operator==(const MemberValue&) const = default;
};

// The values at `paths`, in their order, when the text is one valid JSON value nested
// at most MAX_JSON_NESTING (base/strict_json_reader.h) deep; otherwise the JSON
// reader's description of the fault. As when an object is read whole, the last of
// repeated keys counts: a later "session" replaces everything an earlier one held.
Result<std::vector<MemberValue>> read_answer_members(std::string_view text,
                                                     std::span<const MemberPath> paths);

}  // namespace ember
