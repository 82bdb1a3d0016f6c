#pragma once
// The one Range form a download needs, read strictly: a single "bytes=" range.
// Anything else that is not plainly unsatisfiable is ignored, and the whole file is
// sent, which HTTP allows and every client must handle.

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
