#include "wine/unpack_runtime_archive.h"

#define ZSTD_STATIC_LINKING_ONLY  // ZSTD_getFrameHeader
#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <zstd.h>

#include <cerrno>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "base/flush_to_disk.h"
#include "base/system_error_text.h"
#include "wine/counting_reader.h"
#include "wine/remove_tree.h"
#include "wine/runtime_entry_policy.h"

namespace ember {

namespace fs = std::filesystem;

namespace {

// How much decoded tar the decoder hands the tar reader at a time. Large blocks
// mean few callbacks and large writes; the size does not depend on the archive.
constexpr std::size_t DECODED_BLOCK = 1 << 20;

struct FreeDecoder {
  void operator()(ZSTD_DCtx* decoder) const { ZSTD_freeDCtx(decoder); }
};
struct FreeReader {
  void operator()(archive* reader) const { archive_read_free(reader); }
};
struct FreeWriter {
  void operator()(archive* writer) const { archive_write_free(writer); }
};

// Decodes exactly one Zstandard frame from the counting reader. Whatever follows the
// frame in the file (another frame, stray bytes) is never handed to the tar reader.
class FrameDecoder {
 public:
  explicit FrameDecoder(CountingReader& reader)
      : reader_(reader),
        decoder_(ZSTD_createDCtx()),
        input_(ZSTD_DStreamInSize()),
        output_(DECODED_BLOCK) {}

  // Reads the first block of input and checks the frame header, so a file that is
  // no Zstandard frame is refused before anything is created.
  Outcome start() {
    if (!decoder_) return Failure{ErrorCode::Internal, "cannot allocate the decoder"};
    if (Outcome refilled = refill_input(); !refilled) return refilled;
    if (input_end_ == 0) return Failure{ErrorCode::Damaged, "the file is empty"};
    ZSTD_frameHeader header{};
    std::size_t needed = ZSTD_getFrameHeader(&header, input_.data(), input_end_);
    if (ZSTD_isError(needed)) return Failure{ErrorCode::Damaged, ZSTD_getErrorName(needed)};
    if (needed > 0) return Failure{ErrorCode::Damaged, "the file ends inside the frame header"};
    if (header.frameType == ZSTD_skippableFrame) {
      return Failure{ErrorCode::Damaged, "the file starts with a skippable frame"};
    }
    if (header.windowSize > (std::uint64_t{1} << ZSTD_WINDOWLOG_LIMIT_DEFAULT)) {
      return Failure{ErrorCode::Damaged, "the frame needs more memory than the decoder allows"};
    }
    return {};
  }

  using Block = std::pair<const void*, std::size_t>;

  // The next decoded block; an empty one once the frame has ended. A failure's reason
  // also stays in error(), for the tar reader's own failure that it causes.
  Result<Block> next_block() {
    for (;;) {
      if (frame_ended_) return Block{nullptr, 0};
      if (input_position_ == input_end_ && !input_ended_) {
        if (Outcome refilled = refill_input(); !refilled) return fail(refilled.error());
      }
      ZSTD_inBuffer in{input_.data(), input_end_, input_position_};
      ZSTD_outBuffer out{output_.data(), output_.size(), 0};
      std::size_t result = ZSTD_decompressStream(decoder_.get(), &out, &in);
      input_position_ = in.pos;
      if (ZSTD_isError(result)) return fail(ZSTD_getErrorName(result));
      if (result == 0) frame_ended_ = true;
      if (out.pos > 0) return Block{output_.data(), out.pos};
      if (!frame_ended_ && input_ended_ && input_position_ == input_end_)
        return fail("the archive ends before its last block (truncated)");
    }
  }

  const std::string& error() const { return error_; }

 private:
  Outcome refill_input() {
    auto got = reader_.fill(input_.data(), input_.size());
    if (!got) return system_failure("cannot read the archive", got.error());
    input_position_ = 0;
    input_end_ = *got;
    if (*got == 0) input_ended_ = true;
    return {};
  }

  Failure fail(std::string text) {
    error_ = text;
    return Failure{ErrorCode::Damaged, std::move(text)};
  }

  CountingReader& reader_;
  std::unique_ptr<ZSTD_DCtx, FreeDecoder> decoder_;
  std::vector<char> input_;
  std::vector<char> output_;
  std::size_t input_position_ = 0;
  std::size_t input_end_ = 0;
  bool input_ended_ = false;
  bool frame_ended_ = false;
  std::string error_;
};

// libarchive's read callback: C code calls it, so nothing may escape it.
la_ssize_t read_decoded(archive* reader, void* context, const void** block) noexcept {
  auto* decoder = static_cast<FrameDecoder*>(context);
  try {
    auto next = decoder->next_block();
    if (!next) {
      // -1 is libarchive's "miscellaneous" error number.
      archive_set_error(reader, -1, "%s", next.error().c_str());
      return ARCHIVE_FATAL;
    }
    *block = next->first;
    return static_cast<la_ssize_t>(next->second);
  } catch (...) {
    archive_set_error(reader, ENOMEM, "out of memory while decoding");
    return ARCHIVE_FATAL;
  }
}

std::string error_of(archive* handle) {
  const char* text = archive_error_string(handle);
  return text ? text : "unknown error";
}

// The disk writer's text names the step ("Write failed"); the system's reason (a full
// disk, a quota) is only in its error number.
Failure writer_failure_of(archive* writer) {
  const int number = archive_errno(writer);
  if (number <= 0) return Failure{ErrorCode::FileSystem, error_of(writer)};
  return system_failure(error_of(writer), number);
}

// A hard link to a symbolic link is judged by the link's text at the new name; a link
// that cannot be read back is judged as empty, which the link rule refuses.
Outcome check_link_to_symlink(const std::string& name, const std::string& existing) {
  std::error_code error;
  if (!fs::is_symlink(fs::symlink_status(existing, error))) return {};
  const fs::path target = fs::read_symlink(existing, error);
  return check_symlink_target(name, error ? std::string() : target.string());
}

// Decides whether an entry may be written and points it into the unpack folder.
// A refused entry fails the whole unpack rather than being skipped: a runtime that
// ships a link out of its folder or a device node is not one we want half of.
// Set-user-ID and set-group-ID bits are cleared instead, since the file itself is
// harmless without them, and so is write permission for the group and others: a
// program anyone on the machine could rewrite would run with the player's rights.
Outcome admit_entry(archive_entry* entry, const std::string& root) {
  const char* raw_name = archive_entry_pathname(entry);
  if (!raw_name) return Failure{ErrorCode::Damaged, "an entry has a name that cannot be read"};
  const std::string name = raw_name;

  const char* hardlink = archive_entry_hardlink(entry);
  const char* symlink = archive_entry_symlink(entry);
  const auto type = archive_entry_filetype(entry);
  const EntryKind kind = hardlink           ? EntryKind::Hardlink
                         : type == AE_IFLNK ? EntryKind::Symlink
                         : type == AE_IFREG ? EntryKind::File
                         : type == AE_IFDIR ? EntryKind::Folder
                                            : EntryKind::Other;
  const char* target = hardlink ? hardlink : symlink;
  if (Outcome checked = check_entry(name, kind, target ? target : ""); !checked) return checked;
  // A hard link to a symbolic link is a second symbolic link with the same text:
  // read from another folder, a relative target can lead somewhere else, so it is
  // judged as a link of its own at its new name.
  if (hardlink) {
    if (Outcome checked = check_link_to_symlink(name, root + "/" + hardlink); !checked) {
      return checked;
    }
  }

  archive_entry_set_perm(entry, archive_entry_perm(entry) &
                                    ~static_cast<mode_t>(S_ISUID | S_ISGID | S_IWGRP | S_IWOTH));
  // The disk writer resolves names against the process's working directory, which
  // other threads share; naming the folder explicitly keeps the working directory
  // untouched.
  archive_entry_copy_pathname(entry, (root + "/" + name).c_str());
  if (hardlink) archive_entry_copy_hardlink(entry, (root + "/" + hardlink).c_str());
  return {};
}

// Starts writing a finished file to disk in the background, while the next ones are
// decoded, so the flush before the move into place finds little left to wait for.
void start_write_back(const char* path) {
  UniqueFd file(::open(path, O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY));
  if (file.valid()) ::sync_file_range(file.get(), 0, 0, SYNC_FILE_RANGE_WRITE);
}

Outcome copy_entry_data(archive* reader, archive* writer, const FrameDecoder& decoder,
                        const Reporter& reporter) {
  for (;;) {
    // Between blocks of at most a MiB: a runtime's largest files take seconds.
    if (auto go_on = reporter.checkpoint(); !go_on) return go_on;
    const void* block = nullptr;
    std::size_t size = 0;
    la_int64_t offset = 0;
    int r = archive_read_data_block(reader, &block, &size, &offset);
    if (r == ARCHIVE_EOF) return {};
    if (r < ARCHIVE_WARN) {
      return Failure{ErrorCode::Damaged,
                     decoder.error().empty() ? error_of(reader) : decoder.error()};
    }
    // Anything short of ARCHIVE_OK counts: the writer reports a failed write (a full
    // disk) as a mere warning, and then leaves a hole where the block belonged.
    if (archive_write_data_block(writer, block, size, offset) != ARCHIVE_OK) {
      return writer_failure_of(writer);
    }
  }
}

// The tar stream into `root`, until the reporter's checkpoint stops it.
Outcome extract(FrameDecoder& decoder, const std::string& root, const Reporter& reporter) {
  std::unique_ptr<archive, FreeReader> reader(archive_read_new());
  std::unique_ptr<archive, FreeWriter> writer(archive_write_disk_new());
  if (!reader || !writer) return Failure{ErrorCode::Internal, "cannot allocate the tar reader"};

  // Tar only, with no decompression filter: the Zstandard layer is ours.
  archive_read_support_format_tar(reader.get());
  // ..-components and writing through links are refused by the writer. Absolute
  // names are refused by admit_entry before the folder is put in front; ownership,
  // extended attributes, ACLs and file flags are never applied.
  archive_write_disk_set_options(writer.get(), ARCHIVE_EXTRACT_SECURE_NODOTDOT |
                                                   ARCHIVE_EXTRACT_SECURE_SYMLINKS |
                                                   ARCHIVE_EXTRACT_PERM | ARCHIVE_EXTRACT_TIME);

  auto reader_failure = [&] {
    return Failure{ErrorCode::Damaged,
                   decoder.error().empty() ? error_of(reader.get()) : decoder.error()};
  };
  auto writer_failure = [&] { return writer_failure_of(writer.get()); };
  if (archive_read_open(reader.get(), &decoder, nullptr, read_decoded, nullptr) != ARCHIVE_OK)
    return reader_failure();

  for (;;) {
    if (auto go_on = reporter.checkpoint(); !go_on) return go_on;
    archive_entry* entry = nullptr;
    int r = archive_read_next_header(reader.get(), &entry);
    if (r == ARCHIVE_EOF) break;
    if (r < ARCHIVE_WARN) return reader_failure();
    if (Outcome admitted = admit_entry(entry, root); !admitted) return admitted;
    if (archive_write_header(writer.get(), entry) < ARCHIVE_WARN) return writer_failure();
    if (archive_entry_size(entry) > 0) {
      Outcome copied = copy_entry_data(reader.get(), writer.get(), decoder, reporter);
      if (!copied) return copied;
    }
    if (archive_write_finish_entry(writer.get()) < ARCHIVE_WARN) return writer_failure();
    if (archive_entry_filetype(entry) == AE_IFREG && !archive_entry_hardlink(entry))
      start_write_back(archive_entry_pathname(entry));
  }
  // Folder permissions and times are applied here, after their content.
  if (archive_write_close(writer.get()) < ARCHIVE_WARN) return writer_failure();
  return {};
}

}  // namespace

Outcome unpack_runtime_archive(const fs::path& archive, const fs::path& destination,
                               const Reporter& reporter) {
  reporter.report(Phase::Busy{UNPACKING_RUNTIME});

  std::error_code error;
  std::uint64_t total = fs::file_size(archive, error);
  if (error) total = 1;

  UniqueFd file(::open(archive.c_str(), O_RDONLY | O_CLOEXEC));
  if (!file.valid()) return system_failure("cannot open " + archive.string(), errno);
  CountingReader reader{reporter, 0, total, 0, BufferedFile(std::move(file), ARCHIVE_READ_BUFFER)};
  FrameDecoder decoder(reader);
  if (Outcome started = decoder.start(); !started) {
    return started.failure().reworded("the runtime archive is damaged: " + started.error());
  }

  const fs::path unpacking = destination.string() + ".unpacking";
  if (auto go_on = reporter.checkpoint(); !go_on) return go_on;
  // What an interrupted unpack left must go, or it would end up in the new runtime.
  error = remove_tree(unpacking);
  if (!error) fs::create_directories(unpacking, error);
  if (error) return system_failure("cannot create " + unpacking.string(), error);
  // Without links in the folder's own path, the writer's link check can cover the
  // whole name it is given.
  const fs::path root = fs::canonical(unpacking, error);
  if (error) return system_failure("cannot create " + unpacking.string(), error);

  const std::string cannot_unpack = "cannot unpack the runtime (disk full?): ";
  // A stopped unpack leaves its folder to the next one, which starts by removing it.
  if (Outcome extracted = extract(decoder, root.string(), reporter); !extracted) {
    if (Outcome go_on = reporter.checkpoint(); !go_on) return go_on;
    return extracted.failure().reworded(cannot_unpack + extracted.error());
  }
  // Every file and folder on disk before the tree gets its real name: the record is
  // written right after, and a power loss must not leave it vouching for programs
  // that are still empty. A write-back error (a full disk found late) shows here.
  if (const std::error_code failed = flush_file_system(root)) {
    return Failure::of_system(failed, cannot_unpack + system_error_text(failed));
  }

  const std::string cannot_move = "cannot move the runtime into place: ";
  // What stays of an old runtime makes the rename just below fail, which says why.
  (void)remove_tree(destination);
  fs::rename(unpacking, destination, error);
  if (error) return Failure::of_system(error, cannot_move + error.message());
  if (const std::error_code failed = flush_folder(destination.parent_path())) {
    return Failure::of_system(failed, cannot_move + system_error_text(failed));
  }
  return {};
}

}  // namespace ember
