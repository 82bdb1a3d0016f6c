#include "files/download/file_transfer.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "base/full_write.h"
#include "base/side_file.h"
#include "base/system_error_text.h"
#include "files/download/growing_file_hash.h"
#include "files/verify/sha256.h"

namespace ember {
namespace {

// curl hands the body over 16 KiB at a time; gathering it into one buffer of up to
// this size first costs a copy within the CPU cache but saves fifteen of every sixteen
// write calls. A file smaller than that gets a buffer of its own size, so many small
// files in flight cost little memory.
constexpr std::size_t COPY_BUFFER = 256 * 1024;

}  // namespace

FileTransfer::FileTransfer(const FileEntry& entry, std::filesystem::path part, std::uint64_t kept,
                           std::function<void()> progressed)
    : entry_(entry), part_(std::move(part)), offset_(kept), progressed_(std::move(progressed)) {
  // The client turns an exception out of these into a stopped transfer: a failed
  // allocation ends this attempt like a failed write.
  sink_.on_head = [this](std::uint16_t status) { return on_head(status); };
  sink_.on_data = [this](const char* data, std::size_t size) { return on_data(data, size); };
}

FileTransfer::~FileTransfer() = default;

Outcome FileTransfer::finish(const StreamOutcome& outcome, std::optional<std::string>& digest) {
  // Whatever arrived goes into the side file, also when the body broke off: the next
  // attempt asks for the rest from there.
  flush();
  const bool closed = file_.close();

  if (outcome.kind == StreamOutcome::Kind::NoAnswer)
    return Failure{ErrorCode::Unreachable, outcome.error};
  if (rejected_status_ != 0) {
    return Failure::answered(rejected_status_, "Download of " + entry_.path +
                                                   " failed (server answered " +
                                                   std::to_string(rejected_status_) + ").");
  }
  if (open_error_) {
    return system_failure("cannot write " + part_.string(), open_error_);
  }
  if (kept_bytes_changed_) {
    return Failure{
        ErrorCode::FileSystem,
        "cannot write " + part_.string() + ": its length changed while the request was under way"};
  }
  if (write_error_) {
    return system_failure("cannot write " + part_.string() + " (disk full?)", write_error_);
  }
  if (outcome.kind == StreamOutcome::Kind::BrokeOff) {
    return Failure{ErrorCode::Unreachable,
                   "download of " + entry_.path + " broke off: " + outcome.error};
  }
  // A body stopped for passing the listed size goes on to the size check, which names
  // the length found; the next attempt then starts the file again.
  if (outcome.kind == StreamOutcome::Kind::Finished && closed && written_ == entry_.size) {
    if (hash_in_place_) digest = hash_in_place_->finish_hex();
    if (hasher_) digest = hasher_->finish(written_);
  }
  return {};
}

bool FileTransfer::on_head(std::uint16_t status) {
  if (status != 200 && status != 206) {
    rejected_status_ = status;
    return false;
  }
  // The side file is judged on the descriptor, not by the look at its name before the
  // request went out: in between, a FIFO, a link or another file's second name may
  // have taken its place (side_file.h). Open for reading too, so the hash can read
  // this very file.
  if (offset_ > 0 && status == 206) {
    auto kept = open_own_file(part_, O_RDWR | O_APPEND);
    if (!kept) {
      open_error_ = kept.error();
      return false;
    }
    // The body goes on from the kept bytes; without them it has no place in the file.
    // This attempt ends, and the next one starts the file afresh.
    if (kept->size != offset_) {
      ::unlink(part_.c_str());
      kept_bytes_changed_ = true;
      return false;
    }
    file_ = std::move(kept->fd);
  } else {
    // A server that ignores the range answers 200: the side file starts again.
    auto fresh = create_own_file(part_, O_RDWR);
    if (!fresh) {
      open_error_ = fresh.error();
      return false;
    }
    file_ = std::move(*fresh);
    offset_ = 0;
  }
  // The hash follows the side file from its first byte, the kept ones included; if it
  // cannot, the finished file is hashed from disk instead.
  written_ = offset_;
  if (offset_ == 0 && entry_.size <= HASH_IN_PLACE_UP_TO) {
    hash_in_place_ = std::make_unique<Sha256>();
  } else {
    hasher_ = std::make_unique<GrowingFileHash>(file_.duplicate());
    hasher_->grown_to(written_);
  }
  const std::uint64_t rest = entry_.size > offset_ ? entry_.size - offset_ : 0;
  capacity_ = static_cast<std::size_t>(std::clamp<std::uint64_t>(rest, 1, COPY_BUFFER));
  buffer_ = std::make_unique_for_overwrite<char[]>(capacity_);
  return true;
}

bool FileTransfer::on_data(const char* data, std::size_t size) {
  if (!file_.valid()) return false;
  offset_ += size;
  while (size > 0) {
    const std::size_t take = std::min(size, capacity_ - buffered_);
    std::memcpy(buffer_.get() + buffered_, data, take);
    buffered_ += take;
    data += take;
    size -= take;
    if (buffered_ == capacity_ && !flush()) return false;
  }
  // Never let a server fill the disk: once the side file is longer than listed, the
  // rest of the body is not wanted.
  if (offset_ > entry_.size) return false;
  if (progressed_) progressed_();
  return true;
}

bool FileTransfer::flush() {
  if (!file_.valid() || buffered_ == 0 || write_error_) return !write_error_;
  if (const std::error_code error =
          write_all(file_.get(), std::string_view(buffer_.get(), buffered_))) {
    write_error_ = error;
    return false;
  }
  if (hash_in_place_) hash_in_place_->update(buffer_.get(), buffered_);
  written_ += buffered_;
  buffered_ = 0;
  if (hasher_) hasher_->grown_to(written_);
  return true;
}

}  // namespace ember
