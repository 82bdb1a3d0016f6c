#pragma once
// One request for a listed file, written into its "{}.part" side file as the body
// arrives: appended after the kept bytes when the server honours the range, started
// again when it answers whole. The side file is hashed while it grows, so a finished
// file needs no second read.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <system_error>

#include "base/result.h"
#include "base/unique_fd.h"
#include "files/list/manifest.h"
#include "net/stream_get.h"
#include "net/transfer_sink.h"

namespace ember {

class GrowingFileHash;
class Sha256;

class FileTransfer {
 public:
  // `kept` bytes of the side file are already there; the request asks for the rest.
  // `progressed` is called after each piece of the body.
  FileTransfer(const FileEntry& entry, std::filesystem::path part, std::uint64_t kept,
               std::function<void()> progressed);
  ~FileTransfer();
  FileTransfer(const FileTransfer&) = delete;
  FileTransfer& operator=(const FileTransfer&) = delete;

  // Where the client hands the answer; lives as long as this object.
  const TransferSink& sink() const { return sink_; }

  // Bytes of the file at hand so far, the kept ones included.
  std::uint64_t offset() const { return offset_; }

  // After the request ended: writes out what is buffered and closes the side file
  // (whatever arrived stays in it for the next attempt), then says how it went. On
  // success `digest` holds the side file's digest when it was hashed while it grew.
  Outcome finish(const StreamOutcome& outcome, std::optional<std::string>& digest);

 private:
  bool on_head(std::uint16_t status);
  bool on_data(const char* data, std::size_t size);
  bool flush();

  const FileEntry& entry_;
  std::filesystem::path part_;
  std::uint64_t offset_;       // bytes of the file received so far, kept ones included
  std::uint64_t written_ = 0;  // of those, the ones in the side file
  std::function<void()> progressed_;
  TransferSink sink_;
  UniqueFd file_;
  std::unique_ptr<char[]> buffer_;
  std::size_t capacity_ = 0;
  std::size_t buffered_ = 0;
  std::unique_ptr<GrowingFileHash> hasher_;  // a file hashed while it grows, or
  std::unique_ptr<Sha256> hash_in_place_;    // a small file hashed as it is written
  std::uint16_t rejected_status_ = 0;
  std::error_code open_error_;
  bool kept_bytes_changed_ = false;  // the side file's length was not the kept bytes'
  std::error_code write_error_;
};

// A file this small is hashed on the download's own thread as its bytes are written:
// starting a hashing thread for it would cost more than the hashing.
inline constexpr std::uint64_t HASH_IN_PLACE_UP_TO = 1 << 20;

}  // namespace ember
