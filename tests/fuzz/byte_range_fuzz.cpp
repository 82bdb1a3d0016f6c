// The devserver's Range parser: whatever the header, a partial answer lies inside the
// file, and only a "bytes=" header asks for less than the whole file. Input: the file
// size as 8 bytes (little-endian), then the header.

#include <cstring>

#include "byte_range.h"
#include "fuzz_support.h"

using namespace ember;
using devserver::ByteRange;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::uint64_t file_size = 0;
  const std::size_t taken = size < 8 ? size : 8;
  for (std::size_t i = 0; i < taken; ++i) file_size |= std::uint64_t{data[i]} << (8 * i);
  const std::string_view header = fuzz::as_text(data + taken, size - taken);

  const ByteRange range = devserver::parse_byte_range(header, file_size);
  if (!header.starts_with("bytes="))
    fuzz::check(range.kind == ByteRange::Kind::Whole, "only bytes= ranges are read");
  if (range.kind == ByteRange::Kind::Partial) {
    fuzz::check(range.first <= range.last, "a range runs forwards");
    fuzz::check(range.last < file_size, "a range ends inside the file");
  }
  if (range.kind == ByteRange::Kind::Unsatisfiable)
    fuzz::check(header.find(',') == std::string_view::npos, "several ranges give the whole file");
  return 0;
}
