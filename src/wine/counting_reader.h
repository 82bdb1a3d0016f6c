#pragma once
// The source of the runtime archive's Zstandard decoder: the archive file behind a
// 1 MiB read buffer, counting what it hands out and reporting the share unpacked.

#include <cstdint>
#include <filesystem>
#include <vector>

#include "base/result.h"
#include "base/unique_fd.h"
#include "progress/shared_state.h"

namespace ember {

inline constexpr std::size_t ARCHIVE_READ_BUFFER = 1 << 20;
inline constexpr const char* UNPACKING_RUNTIME = "Unpacking the Windows runtime...";
// A percentage once per 4 MiB and one byte of compressed input, so the screen is
// never flooded.
inline constexpr std::uint64_t ARCHIVE_REPORT_STEP = (std::uint64_t{4} << 20) + 1;

class BufferedFile {
 public:
  BufferedFile(UniqueFd fd, std::size_t buffer_size);
  // Up to `size` bytes (at most one read of the file); 0 at its end. Failure: the
  // system's error.
  SystemResult<std::size_t> read(char* into, std::size_t size);

 private:
  UniqueFd fd_;
  std::vector<char> buffer_;
  std::size_t position_ = 0;
  std::size_t end_ = 0;
};

struct CountingReader {
  Reporter reporter;
  std::uint64_t done = 0;
  std::uint64_t total = 1;  // the archive's size, 1 when unknown
  std::uint64_t last_report = 0;
  BufferedFile file;

  // Fills `into` to `size` bytes unless the file ends first (the decoder decides
  // whether that end came too early); returns how many bytes it placed.
  SystemResult<std::size_t> fill(char* into, std::size_t size);
};

}  // namespace ember
