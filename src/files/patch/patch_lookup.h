#pragma once
// The blocks of a patch index by content, for the search of the old file: a weak sum
// leads to the few distinct blocks that have it, told apart by their strong hash.
// Blocks of the same content (a run of zeros, a record repeated) are one entry, so a
// match is noted once for all of them, however many the index lists.

#include <cstdint>
#include <span>
#include <unordered_map>
#include <vector>

#include "base/result.h"
#include "files/patch/patch_index.h"

namespace ember {

// Distinct blocks one weak sum may stand for. Each position of the old file whose
// weak sum hits is then told apart in a few comparisons; an index with more is made to
// be slow, not found in a real file, and is no patch.
inline constexpr std::size_t MOST_BLOCKS_PER_WEAK_SUM = 64;

class PatchLookup {
 public:
  struct Entry {
    std::uint64_t strong = 0;
    std::uint32_t first_block = 0;  // the first block of the new file with this content
  };

  // Fails when a weak sum has more than MOST_BLOCKS_PER_WEAK_SUM distinct blocks.
  static Result<PatchLookup> make(const PatchIndex& index);

  // The entries whose weak sum is `weak`, ordered by strong hash.
  std::span<const Entry> with_weak(std::uint32_t weak) const;
  // The entry of `strong` among them, or NO_ENTRY.
  std::uint32_t find(std::span<const Entry> candidates, std::uint64_t strong) const;

  std::uint32_t entry_of_block(std::size_t block) const { return entry_of_block_[block]; }
  const Entry& entry(std::uint32_t at) const { return entries_[at]; }
  std::size_t entries() const { return entries_.size(); }
  std::size_t blocks() const { return entry_of_block_.size(); }

  static constexpr std::uint32_t NO_ENTRY = ~0u;

 private:
  struct Run {
    std::uint32_t first = 0;  // in entries_
    std::uint32_t count = 0;
  };

  std::vector<Entry> entries_;  // by weak sum, then strong hash
  std::vector<std::uint32_t> entry_of_block_;
  std::unordered_map<std::uint32_t, Run> by_weak_;
};

}  // namespace ember
