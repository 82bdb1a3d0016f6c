#pragma once
// The one Range form a download needs, read strictly: a single "bytes=" range.
// Several ranges are ignored and the whole file is sent, which HTTP
// allows and every client must handle. (Headers the HTTP library cannot read, such as
// a backwards range, it answers with 416 itself, before this is asked.)

#include <cstdint>
#include <string_view>

namespace ember::devserver {

struct ByteRange {
  enum class Kind { Whole, Partial, Unsatisfiable };
  Kind kind = Kind::Whole;
  std::uint64_t first = 0;  // Partial: first and last byte, both included
  std::uint64_t last = 0;
};

ByteRange parse_byte_range(std::string_view header, std::uint64_t size);

}  // namespace ember::devserver
