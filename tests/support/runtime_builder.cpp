/*
 * Builds tar.zst fixtures by chaining libarchive to a Zstandard stream. TarZstWriter's State owns
 * the output file, the compressor and the tar writer, and libarchive hands every tar byte to
 * write_callback, which compresses it into the file. Calls to add must come before finish, which
 * closes the tar and ends the frame; the destructor runs finish itself when no caller did.
 * tar_stream and zstd_frame produce pieces for archives made of several frames, and the Wine
 * scripts under standin_runtime_source() are produced by rewriting their mode line.
 */
#include "runtime_builder.h"

#include <archive.h>
#include <archive_entry.h>
#include <sys/stat.h>
#include <zstd.h>

#include <cstdio>
#include <fstream>
#include <stdexcept>

#include "temp_dir.h"

namespace ember::test {

namespace fs = std::filesystem;

// The writer and libarchive's callback share this through the context pointer; failed keeps a
// compression or write error from the callback so that finish can report it.
struct TarZstWriter::State {
  std::FILE* file = nullptr;
  ZSTD_CCtx* compressor = nullptr;
  archive* tar = nullptr;
  std::vector<char> compressed = std::vector<char>(ZSTD_CStreamOutSize());
  bool failed = false;
  bool finished = false;

  // Feeds tar bytes through the compressor; `end` closes the one frame.
  bool compress(const void* data, std::size_t size, ZSTD_EndDirective directive) {
    ZSTD_inBuffer in{data, size, 0};
    for (;;) {
      ZSTD_outBuffer out{compressed.data(), compressed.size(), 0};
      std::size_t left = ZSTD_compressStream2(compressor, &out, &in, directive);
      if (ZSTD_isError(left)) return false;
      if (out.pos > 0 && std::fwrite(compressed.data(), 1, out.pos, file) != out.pos) return false;
      // With ZSTD_e_end the frame is complete only when the returned remainder is 0, which can
      // take several passes through the output buffer; otherwise the step is done once all input
      // is consumed, even if the compressor still holds some of it.
      bool done = directive == ZSTD_e_end ? left == 0 : in.pos == in.size;
      if (done) return true;
    }
  }

  static la_ssize_t write_callback(archive*, void* context, const void* data,
                                   std::size_t size) noexcept {
    auto* state = static_cast<State*>(context);
    if (!state->compress(data, size, ZSTD_e_continue)) {
      state->failed = true;
      // Returning -1 tells libarchive that the write failed.
      return -1;
    }
    return static_cast<la_ssize_t>(size);
  }
};

TarZstWriter::TarZstWriter(const fs::path& archive, int level) : state_(std::make_unique<State>()) {
  state_->file = std::fopen(archive.c_str(), "wb");
  if (!state_->file) throw std::runtime_error("cannot create " + archive.string());
  state_->compressor = ZSTD_createCCtx();
  ZSTD_CCtx_setParameter(state_->compressor, ZSTD_c_compressionLevel, level);
  // Every frame carries a content checksum.
  ZSTD_CCtx_setParameter(state_->compressor, ZSTD_c_checksumFlag, 1);
  state_->tar = archive_write_new();
  archive_write_set_format_pax_restricted(state_->tar);
  // No open or close callbacks are given; the State pointer is the context that write_callback
  // receives.
  if (archive_write_open(state_->tar, state_.get(), nullptr, State::write_callback, nullptr) !=
      ARCHIVE_OK)
    throw std::runtime_error("cannot start the tar writer");
}

TarZstWriter::~TarZstWriter() {
  try {
    // A destructor must not throw, so any exception is swallowed; only an explicit finish reports
    // a write failure.
    if (!state_->finished) finish();
  } catch (...) {
  }
  if (state_->tar) archive_write_free(state_->tar);
  if (state_->compressor) ZSTD_freeCCtx(state_->compressor);
  if (state_->file) std::fclose(state_->file);
}

void TarZstWriter::add(const TarMember& member) {
  archive_entry* entry = archive_entry_new();
  archive_entry_set_pathname(entry, member.path.c_str());
  archive_entry_set_perm(entry, member.mode);
  archive_entry_set_mtime(entry, member.mtime, 0);
  switch (member.kind) {
    case TarMember::Kind::File:
      archive_entry_set_filetype(entry, AE_IFREG);
      archive_entry_set_size(entry, static_cast<la_int64_t>(member.data.size()));
      break;
    case TarMember::Kind::Directory: archive_entry_set_filetype(entry, AE_IFDIR); break;
    case TarMember::Kind::Symlink:
      archive_entry_set_filetype(entry, AE_IFLNK);
      archive_entry_set_symlink(entry, member.data.c_str());
      break;
    // A hard link is a regular-file entry with no size, and its target is taken from data.
    case TarMember::Kind::Hardlink:
      archive_entry_set_filetype(entry, AE_IFREG);
      archive_entry_set_hardlink(entry, member.data.c_str());
      break;
    case TarMember::Kind::CharDevice:
      archive_entry_set_filetype(entry, AE_IFCHR);
      archive_entry_set_rdevmajor(entry, 1);
      archive_entry_set_rdevminor(entry, 3);
      break;
    case TarMember::Kind::Fifo: archive_entry_set_filetype(entry, AE_IFIFO); break;
  }
  int r = archive_write_header(state_->tar, entry);
  archive_entry_free(entry);
  // Results below ARCHIVE_WARN are failures; a warning still lets the entry stand.
  if (r < ARCHIVE_WARN) throw std::runtime_error(archive_error_string(state_->tar));
  // Only files carry content, and an empty file writes no data at all.
  if (member.kind == TarMember::Kind::File && !member.data.empty() &&
      archive_write_data(state_->tar, member.data.data(), member.data.size()) < 0)
    throw std::runtime_error(archive_error_string(state_->tar));
}

void TarZstWriter::finish() {
  // The flag is set first so that the destructor does not repeat a finish that already threw.
  state_->finished = true;
  // The tar must close before the frame ends, because closing writes its end blocks through
  // write_callback; failed is checked after that, so errors from those last writes count too.
  if (archive_write_close(state_->tar) != ARCHIVE_OK || state_->failed ||
      !state_->compress(nullptr, 0, ZSTD_e_end) || std::fflush(state_->file) != 0)
    throw std::runtime_error("cannot write the runtime archive");
}

void write_tar_zst(const fs::path& archive, const std::vector<TarMember>& members, int level) {
  TarZstWriter writer(archive, level);
  for (const auto& member : members) writer.add(member);
  writer.finish();
}

// Writes the members at level 1 into a scratch file and decodes them back, so the bytes are
// exactly those a TarZstWriter produces.
std::string tar_stream(const std::vector<TarMember>& members, bool with_end_blocks) {
  TempDir scratch;
  const fs::path archive = scratch / "stream.tar.zst";
  write_tar_zst(archive, members, 1);
  std::string compressed = read_file(archive);
  std::string tar;
  // The frame was written in a stream, so its size is not in the header: decode it
  // block by block.
  ZSTD_DCtx* decoder = ZSTD_createDCtx();
  std::vector<char> block(ZSTD_DStreamOutSize());
  ZSTD_inBuffer in{compressed.data(), compressed.size(), 0};
  while (in.pos < in.size) {
    ZSTD_outBuffer out{block.data(), block.size(), 0};
    std::size_t r = ZSTD_decompressStream(decoder, &out, &in);
    if (ZSTD_isError(r)) {
      ZSTD_freeDCtx(decoder);
      throw std::runtime_error("cannot decode the fixture");
    }
    tar.append(block.data(), out.pos);
  }
  ZSTD_freeDCtx(decoder);
  // Each pass drops 512 bytes while the last 512 are all zero: 1024 bytes of member blocks
  // followed by 1024 zero bytes shrink from 2048 to 1536 and then to 1024, where the check stops.
  if (!with_end_blocks) {
    // Everything after the last member's data is zero padding and end blocks (the
    // fixtures' files never end in a whole block of zeros).
    while (tar.size() >= 512 && tar.find_first_not_of('\0', tar.size() - 512) == std::string::npos)
      tar.resize(tar.size() - 512);
  }
  return tar;
}

// One-shot compression into a buffer of worst-case size, which is then cut to what was written.
std::string zstd_frame(std::string_view bytes, int level) {
  std::string frame(ZSTD_compressBound(bytes.size()), '\0');
  std::size_t size = ZSTD_compress(frame.data(), frame.size(), bytes.data(), bytes.size(), level);
  if (ZSTD_isError(size)) throw std::runtime_error("cannot compress the fixture");
  frame.resize(size);
  return frame;
}

fs::path standin_runtime_source() { return EMBERFALLOW_STANDIN_RUNTIME_DIR; }

std::string standin_file(std::string_view relative) {
  const fs::path path = standin_runtime_source() / relative;
  // A missing file throws, so a fixture cannot come out empty by accident.
  if (!fs::exists(path)) throw std::runtime_error("no stand-in file " + path.string());
  return read_file(path);
}

namespace {

// A stand-in script with its mode line rewritten.
std::string standin_script(const char* relative, const char* mode) {
  std::string script = standin_file(relative);
  const std::string working = "standin_mode=working";
  // Only the first occurrence of the mode line is rewritten; a script without one throws.
  auto at = script.find(working);
  if (at == std::string::npos)
    throw std::runtime_error(std::string(relative) + " has no mode line");
  script.replace(at, working.size(), std::string("standin_mode=") + mode);
  return script;
}

std::string wine_script(WineVariant variant) {
  const char* mode = "working";
  switch (variant) {
    case WineVariant::Working: mode = "working"; break;
    case WineVariant::CapitalisedVersion: mode = "capitalised-version"; break;
    case WineVariant::VersionFails: mode = "version-fails"; break;
    case WineVariant::BootWithoutRegistry: mode = "boot-without-registry"; break;
    case WineVariant::BootFailsWithRegistry: mode = "boot-fails-with-registry"; break;
    case WineVariant::BootKilled: mode = "boot-killed"; break;
    case WineVariant::VersionHangs: mode = "version-hangs"; break;
    case WineVariant::BootHangs: mode = "boot-hangs"; break;
    // ServerWaitHangs leaves wine working and changes only the wineserver script.
    case WineVariant::ServerWaitHangs: mode = "working"; break;
    case WineVariant::BootKilledWithRegistry: mode = "boot-killed-with-registry"; break;
  }
  return standin_script("bin/wine", mode);
}

std::string wineserver_script(WineVariant variant) {
  return standin_script("bin/wineserver",
                        variant == WineVariant::ServerWaitHangs ? "wait-hangs" : "working");
}

}  // namespace

std::vector<TarMember> standin_wine_members(WineVariant variant) {
  return {
      {TarMember::Kind::Directory, "bin", "", 0755},
      {TarMember::Kind::File, "bin/wine", wine_script(variant), 0755},
      {TarMember::Kind::File, "bin/wineserver", wineserver_script(variant), 0755},
  };
}

void install_standin_wine(const fs::path& runtime_dir, WineVariant variant) {
  const fs::path bin = runtime_dir / "wine" / "bin";
  fs::create_directories(bin);
  write_file(bin / "wine", wine_script(variant));
  write_file(bin / "wineserver", wineserver_script(variant));
  // write_file leaves the process's default mode, so both scripts get 0755 set outright.
  for (const char* name : {"wine", "wineserver"})
    fs::permissions(bin / name, static_cast<fs::perms>(0755), fs::perm_options::replace);
}

}  // namespace ember::test
