/*
 * Groups an index's blocks by content for the old-file search. make sorts block numbers by weak
 * sum, then strong hash, then number. Each run of one weak sum becomes consecutive entries, one
 * per distinct strong hash. entry_of_block_ maps every block to its entry, and by_weak_ maps a
 * weak sum to its run.
 */
#include "files/patch/patch_lookup.h"

#include <algorithm>
#include <numeric>
#include <tuple>

namespace ember {

Result<PatchLookup> PatchLookup::make(const PatchIndex& index) {
  const std::vector<PatchBlock>& blocks = index.blocks;
  // Block numbers are held in 32 bits.
  if (blocks.size() > PATCH_MOST_BLOCKS)
    return Failure{ErrorCode::Damaged, "the patch index lists too many blocks"};
  const auto count = static_cast<std::uint32_t>(blocks.size());
  std::vector<std::uint32_t> order(count);
  std::iota(order.begin(), order.end(), 0u);
  // Ties are broken by block number, so the first block pushed for a content is its lowest, and
  // that becomes first_block.
  std::sort(order.begin(), order.end(), [&blocks](std::uint32_t a, std::uint32_t b) {
    return std::tie(blocks[a].weak, blocks[a].strong, a) <
           std::tie(blocks[b].weak, blocks[b].strong, b);
  });

  PatchLookup lookup;
  lookup.entry_of_block_.resize(count);
  std::vector<std::pair<std::uint32_t, Run>> runs;
  for (std::uint32_t i = 0; i < count;) {
    const std::uint32_t weak = blocks[order[i]].weak;
    Run run{static_cast<std::uint32_t>(lookup.entries_.size()), 0};
    for (; i < count && blocks[order[i]].weak == weak; ++i) {
      const std::uint32_t block = order[i];
      // Sorting puts equal strong hashes next to each other, so comparing with the last entry is
      // enough to merge them.
      if (run.count == 0 || lookup.entries_.back().strong != blocks[block].strong) {
        if (run.count == MOST_BLOCKS_PER_WEAK_SUM)
          return Failure{ErrorCode::Damaged,
                         "the patch index lists too many blocks under one weak sum"};
        lookup.entries_.push_back({blocks[block].strong, block});
        ++run.count;
      }
      // Duplicate blocks point to the entry already pushed.
      lookup.entry_of_block_[block] = static_cast<std::uint32_t>(lookup.entries_.size() - 1);
    }
    runs.emplace_back(weak, run);
  }
  lookup.by_weak_.reserve(runs.size());
  lookup.by_weak_.insert(runs.begin(), runs.end());
  return lookup;
}

std::span<const PatchLookup::Entry> PatchLookup::with_weak(std::uint32_t weak) const {
  const auto found = by_weak_.find(weak);
  if (found == by_weak_.end()) return {};
  return std::span<const Entry>(entries_).subspan(found->second.first, found->second.count);
}

std::uint32_t PatchLookup::find(std::span<const Entry> candidates, std::uint64_t strong) const {
  const auto at = std::lower_bound(
      candidates.begin(), candidates.end(), strong,
      [](const Entry& entry, std::uint64_t wanted) { return entry.strong < wanted; });
  if (at == candidates.end() || at->strong != strong) return NO_ENTRY;
  // The result is an index into entries_. This holds only when `candidates` came from with_weak.
  return static_cast<std::uint32_t>(&*at - entries_.data());
}

}  // namespace ember
