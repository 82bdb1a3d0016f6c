/*
 * Writes and reads the index published beside a large file, in the little-endian layout the header
 * gives. build_patch_index reads the file in chunks that hold a whole number of blocks. For each
 * whole block it appends a rolling weak sum and an XXH3 hash. It writes the file size last, over a
 * placeholder. read_patch_index checks the magic, block size, size and exact length before it
 * decodes any record, so every read it makes stays inside the bytes.
 */
#include "files/patch/patch_index.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <memory>

#include <xxhash.h>

#include "base/system_error_text.h"
#include "base/unique_fd.h"

namespace ember {
namespace {

// Writes the low `bytes` bytes of `value`, least significant first.
void put(std::string& out, std::uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xff));
}

std::uint64_t get(std::string_view in, std::size_t at, int bytes) {
  std::uint64_t value = 0;
  for (int i = 0; i < bytes; ++i)
    value |= static_cast<std::uint64_t>(static_cast<unsigned char>(in[at + i])) << (8 * i);
  return value;
}

}  // namespace

void RollingSum::reset(const unsigned char* data, std::size_t size) {
  a_ = 0;
  b_ = 0;
  size_ = static_cast<std::uint32_t>(size);
  for (std::size_t i = 0; i < size; ++i) {
    a_ += data[i];
    // The first byte is weighted by the window length and the last by 1. For bytes {1,2}, a is 3
    // and b is 2*1+1*2 = 4.
    b_ += static_cast<std::uint32_t>(size - i) * data[i];
  }
  a_ &= 0xffff;
  b_ &= 0xffff;
}

void RollingSum::roll(unsigned char out, unsigned char in) {
  // Unsigned wraparound before the mask keeps both sums exact modulo 2^16. Rolling {1,2} to {2,3}
  // (out 1, in 3) gives a = 5 and b = 4-2+5 = 7, the same as reset over {2,3}.
  a_ = (a_ - out + in) & 0xffff;
  b_ = (b_ - size_ * out + a_) & 0xffff;
}

std::uint32_t weak_sum(const unsigned char* data, std::size_t size) {
  RollingSum sum;
  sum.reset(data, size);
  return sum.value();
}

std::uint64_t strong_hash(const unsigned char* data, std::size_t size) {
  return XXH3_64bits(data, size);
}

Result<std::string> build_patch_index(const std::filesystem::path& file, std::uint32_t block_size) {
  UniqueFd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd.valid()) return system_failure("cannot read " + file.string(), errno);
  std::string out(PATCH_INDEX_MAGIC, sizeof PATCH_INDEX_MAGIC);
  put(out, block_size, 4);
  // The size is known only after the last read. It is written at offset 12, after the 8-byte magic
  // and the 4-byte block size.
  put(out, 0, 8);  // the size, once known
  constexpr std::size_t READ = 4 << 20;
  // A chunk is a whole number of blocks, so no block straddles two reads. With 8 KiB blocks this
  // is 512 blocks per 4 MiB read.
  const std::size_t per_read = READ / block_size * block_size;
  auto buffer = std::make_unique_for_overwrite<unsigned char[]>(per_read);
  std::uint64_t total = 0;
  for (;;) {
    std::size_t filled = 0;
    while (filled < per_read) {
      const ssize_t got = ::read(fd.get(), buffer.get() + filled, per_read - filled);
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) return system_failure("cannot read " + file.string(), errno);
      if (got == 0) break;
      filled += static_cast<std::size_t>(got);
    }
    // A trailing partial block gets no record.
    for (std::size_t at = 0; at + block_size <= filled; at += block_size) {
      put(out, weak_sum(buffer.get() + at, block_size), 4);
      put(out, strong_hash(buffer.get() + at, block_size), 8);
    }
    total += filled;
    // The inner loop stops short only at end of file, so a partial chunk is the last one.
    if (filled < per_read) break;
  }
  std::string size;
  put(size, total, 8);
  out.replace(12, 8, size);
  return out;
}

std::uint64_t patch_index_length(std::uint64_t file_size) {
  const std::uint64_t blocks = file_size / PATCH_BLOCK;
  // A 256 MiB file has 32768 blocks, giving 20 + 32768*12 = 393236 bytes. Past 2^21 blocks the 0
  // can never equal an accepted length.
  return blocks > PATCH_MOST_BLOCKS ? 0 : PATCH_INDEX_HEADER + blocks * PATCH_INDEX_RECORD;
}

Result<PatchIndex> read_patch_index(std::string_view bytes, std::uint64_t file_size) {
  // The header check comes before the fields at offsets 8 and 12 are read.
  if (bytes.size() < PATCH_INDEX_HEADER ||
      std::memcmp(bytes.data(), PATCH_INDEX_MAGIC, sizeof PATCH_INDEX_MAGIC) != 0)
    return Failure{ErrorCode::Damaged, "not a patch index"};
  PatchIndex index;
  index.block_size = static_cast<std::uint32_t>(get(bytes, 8, 4));
  index.file_size = get(bytes, 12, 8);
  // Smaller blocks would cost more records, and more memory and search per byte of
  // the file, than the publisher's index ever does.
  if (index.block_size != PATCH_BLOCK)
    return Failure{ErrorCode::Damaged, "the patch index has an unusable block size"};
  if (index.file_size != file_size)
    return Failure{ErrorCode::Damaged, "the patch index describes a file of another size"};
  // This check guarantees that every record read below lies within `bytes`.
  if (bytes.size() != patch_index_length(file_size))
    return Failure{ErrorCode::Damaged, "the patch index has the wrong length"};
  const std::uint64_t count = file_size / PATCH_BLOCK;
  index.blocks.resize(count);
  for (std::uint64_t i = 0; i < count; ++i) {
    const std::size_t at = PATCH_INDEX_HEADER + i * PATCH_INDEX_RECORD;
    index.blocks[i].weak = static_cast<std::uint32_t>(get(bytes, at, 4));
    index.blocks[i].strong = get(bytes, at + 4, 8);
  }
  return index;
}

}  // namespace ember
