/*
 * Feeds the archive decoder from the file. BufferedFile refills its buffer with one read only once
 * every buffered byte has been handed out. CountingReader loops over those reads until the request
 * is full or the file ends, adding each count to `done` and reporting its share of `total`.
 */
#include "wine/counting_reader.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "base/system_error_text.h"

namespace ember {

BufferedFile::BufferedFile(UniqueFd fd, std::size_t buffer_size)
    : fd_(std::move(fd)), buffer_(buffer_size) {}

SystemResult<std::size_t> BufferedFile::read(char* into, std::size_t size) {
  if (position_ == end_) {
    ssize_t n;
    do {
      n = ::read(fd_.get(), buffer_.data(), buffer_.size());
    } while (n < 0 && errno == EINTR);
    if (n < 0) return last_system_error();
    position_ = 0;
    end_ = static_cast<std::size_t>(n);
    // At end of file both position_ and end_ are 0, so the next call reads again.
    if (n == 0) return std::size_t{0};
  }
  std::size_t taken = std::min(size, end_ - position_);
  std::memcpy(into, buffer_.data() + position_, taken);
  position_ += taken;
  return taken;
}

SystemResult<std::size_t> CountingReader::fill(char* into, std::size_t size) {
  std::size_t placed = 0;
  while (placed < size) {
    auto got = file.read(into + placed, size - placed);
    if (!got) return got.error();
    if (*got == 0) break;
    placed += *got;
    done += *got;
    // With a total of 100 MiB, the first report comes once done passes 4 MiB and shows 4.
    if (done - last_report >= ARCHIVE_REPORT_STEP) {
      last_report = done;
      reporter.report(
          Phase::Busy{UNPACKING_RUNTIME,
                      static_cast<unsigned>(done * 100 / std::max<std::uint64_t>(total, 1))});
    }
  }
  return placed;
}

}  // namespace ember
