#pragma once
// The index published beside a large file: enough for a player who holds an older
// copy to find which parts of the new file it already has.
//
// How the method was chosen (measured on this project's 2-core machine, a 256 MiB
// file of random bytes with 20 regions replaced and 300 KiB inserted):
//  - librsync's signature and delta do the matching in the right direction (the new
//    file's signature, the old file as the delta's input), but its delta took 1.09 s
//    for 256 MiB (about 4.3 s per GiB) against 0.16 s for SHA-256 over the same file,
//    and the matches come back only inside its delta stream, whose literal data is
//    the old file's bytes we would have to parse and throw away.
//  - fixed blocks of the new file with a rolling weak sum and a strong hash, searched
//    in the old file: where the files agree, the next block is tried at the next
//    position with the strong hash alone (XXH3, several GB/s), so the old file is read
//    once at close to memory speed; the rolling search runs only over changed bytes.
// So the index is the second: 8 KiB blocks, 12 bytes each (0.15 % of the file).
// Content-defined chunks were not chosen: they need no rolling search, but a list of
// variable chunks costs more bytes per chunk and finds less in the changed regions.
//
// Layout, little-endian: "EMBPIDX1", u32 block size, u64 file size, then per whole
// block of the file a u32 weak sum and a u64 strong hash. A last partial block is not
// listed: it is always fetched.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace ember {

inline constexpr char PATCH_INDEX_MAGIC[8] = {'E', 'M', 'B', 'P', 'I', 'D', 'X', '1'};
inline constexpr std::size_t PATCH_INDEX_HEADER = 8 + 4 + 8;
inline constexpr std::size_t PATCH_INDEX_RECORD = 4 + 8;
inline constexpr std::uint32_t PATCH_BLOCK = 8 * 1024;
// Files smaller than this get no index: the index and its round trip would save
// little over fetching them whole.
inline constexpr std::uint64_t PATCH_INDEX_FROM = 8ull << 20;
// Files of more blocks than this (16 GiB) are fetched whole: their index, and the tables the
// search builds from it, would take more memory than a launcher should hold.
inline constexpr std::uint64_t PATCH_MOST_BLOCKS = 1ull << 21;

struct PatchBlock {
  std::uint32_t weak = 0;
  std::uint64_t strong = 0;
};

struct PatchIndex {
  std::uint32_t block_size = 0;
  std::uint64_t file_size = 0;
  std::vector<PatchBlock> blocks;  // whole blocks only
};

// The rolling sum of rsync: two 16-bit sums, one of the bytes and one weighted by
// position, so a window moves by one byte in constant time.
class RollingSum {
 public:
  void reset(const unsigned char* data, std::size_t size);
  void roll(unsigned char out, unsigned char in);
  std::uint32_t value() const { return (a_ & 0xffff) | (b_ << 16); }

 private:
  std::uint32_t a_ = 0;
  std::uint32_t b_ = 0;
  std::uint32_t size_ = 0;
};

std::uint32_t weak_sum(const unsigned char* data, std::size_t size);
std::uint64_t strong_hash(const unsigned char* data, std::size_t size);

// The index of a file as it is on disk, in the published layout.
Result<std::string> build_patch_index(const std::filesystem::path& file,
                                      std::uint32_t block_size = PATCH_BLOCK);

// The length of the index of a file of `file_size` bytes in 8 KiB blocks, or 0 when
// the file is too large to be patched. A listed index of any other length is no
// patch: the index is held in memory, so its length is checked before it is asked for.
std::uint64_t patch_index_length(std::uint64_t file_size);

// Reads an index and checks it against the file it describes: magic, the block size
// the publisher uses (PATCH_BLOCK), the listed size, and exactly one record per whole
// block.
Result<PatchIndex> read_patch_index(std::string_view bytes, std::uint64_t file_size);

}  // namespace ember
