#include "files/patch_plan.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <optional>
#include <system_error>
#include <thread>
#include <unordered_map>

#include "base/system_error_text.h"

namespace ember {
namespace {

constexpr std::uint64_t NOT_FOUND = ~0ull;

// The old file through a window that slides forward: the search looks at one block's
// worth at a time and never back.
class SlidingReader {
 public:
  SlidingReader(int fd, std::size_t window) : fd_(fd), capacity_(window * 8) {
    buffer_ = std::make_unique_for_overwrite<unsigned char[]>(capacity_);
  }

  // Makes [position, position + length) readable; false at the file's end.
  Result<bool> hold(std::uint64_t position, std::size_t length) {
    if (position >= start_ && position + length <= start_ + filled_) return true;
    if (position < start_) return Failure{"the old file was read backwards"};
    const std::uint64_t keep_from = std::min(position, start_ + filled_);
    const std::size_t kept = static_cast<std::size_t>(start_ + filled_ - keep_from);
    std::memmove(buffer_.get(), buffer_.get() + (keep_from - start_), kept);
    start_ = keep_from;
    filled_ = kept;
    // A jump past the buffer (a whole block matched) starts reading there.
    if (position > start_ + filled_) {
      start_ = position;
      filled_ = 0;
    }
    while (filled_ < capacity_) {
      const ssize_t got = ::pread(fd_, buffer_.get() + filled_, capacity_ - filled_,
                                  static_cast<off_t>(start_ + filled_));
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) return Failure{"cannot read the old file: " + system_error_text(errno)};
      if (got == 0) break;
      filled_ += static_cast<std::size_t>(got);
    }
    return position - start_ + length <= filled_;
  }
  const unsigned char* at(std::uint64_t position) const {
    return buffer_.get() + (position - start_);
  }

 private:
  int fd_;
  std::size_t capacity_;
  std::unique_ptr<unsigned char[]> buffer_;
  std::uint64_t start_ = 0;
  std::size_t filled_ = 0;
};

using WeakTable = std::unordered_multimap<std::uint32_t, std::size_t>;

// Where in the old file each block of the new one was found, or NOT_FOUND: matches
// that start in [from, to) of the old file, read up to one block past `to`.
Result<std::vector<std::uint64_t>> search_stretch(const PatchIndex& index, const WeakTable& by_weak,
                                                  int old_file, std::uint64_t from,
                                                  std::uint64_t to) {
  const std::size_t block = index.block_size;
  std::vector<std::uint64_t> found(index.blocks.size(), NOT_FOUND);
  SlidingReader old(old_file, std::max<std::size_t>(block, 512 * 1024));
  std::uint64_t position = from;
  constexpr std::size_t NO_BLOCK = ~std::size_t{0};
  std::size_t next_expected = NO_BLOCK;  // the block after the last one matched
  RollingSum sum;
  bool sum_valid = false;
  while (position < to) {
    auto readable = old.hold(position, block + 1);
    if (!readable) return Failure{readable.error()};
    if (!*readable) {
      auto last = old.hold(position, block);
      if (!last) return Failure{last.error()};
      if (!*last) break;
    }
    const unsigned char* window = old.at(position);
    // Where the files agree the next block follows the last match: one strong hash
    // decides, with no search.
    if (next_expected < index.blocks.size() &&
        strong_hash(window, block) == index.blocks[next_expected].strong) {
      if (found[next_expected] == NOT_FOUND) found[next_expected] = position;
      next_expected = next_expected + 1;
      position += block;
      sum_valid = false;
      continue;
    }
    if (!sum_valid) {
      sum.reset(window, block);
      sum_valid = true;
    }
    std::optional<std::size_t> matched;
    const auto [first, last] = by_weak.equal_range(sum.value());
    if (first != last) {
      const std::uint64_t strong = strong_hash(window, block);
      for (auto it = first; it != last; ++it) {
        if (index.blocks[it->second].strong != strong) continue;
        // The same block may stand at several places in the new file.
        if (found[it->second] == NOT_FOUND) found[it->second] = position;
        if (!matched || it->second < *matched) matched = it->second;
      }
    }
    if (matched) {
      next_expected = *matched + 1;
      position += block;
      sum_valid = false;
      continue;
    }
    next_expected = NO_BLOCK;
    if (!*readable) break;  // no byte left to roll in
    sum.roll(window[0], window[block]);
    ++position;
  }
  return found;
}

// Reading and hashing the old file is most of a patch's own work, and nothing else
// runs beside it, so a large old file is searched in stretches on several processors.
// A block that starts in a stretch is found by that stretch, whichever way the
// others meet their own starts.
constexpr std::uint64_t SHORTEST_STRETCH = 32ull << 20;
constexpr std::size_t MOST_STRETCHES = 4;

std::size_t stretches_for(std::uint64_t old_size) {
  const std::size_t processors =
      std::clamp<std::size_t>(std::thread::hardware_concurrency(), 1, MOST_STRETCHES);
  return static_cast<std::size_t>(
      std::clamp<std::uint64_t>(old_size / SHORTEST_STRETCH, 1, processors));
}

Result<std::vector<std::uint64_t>> find_blocks(const PatchIndex& index, int old_file,
                                               std::size_t stretches) {
  struct stat info {};
  if (::fstat(old_file, &info) != 0)
    return Failure{"cannot read the old file: " + system_error_text(errno)};
  const auto old_size = static_cast<std::uint64_t>(info.st_size);
  if (stretches == 0) stretches = stretches_for(old_size);
  stretches = static_cast<std::size_t>(
      std::clamp<std::uint64_t>(stretches, 1, std::max<std::uint64_t>(old_size, 1)));

  WeakTable by_weak;
  by_weak.reserve(index.blocks.size());
  for (std::size_t i = 0; i < index.blocks.size(); ++i) by_weak.emplace(index.blocks[i].weak, i);

  std::vector<std::optional<Result<std::vector<std::uint64_t>>>> results(stretches);
  const auto search = [&](std::size_t k) {
    const std::uint64_t from = old_size / stretches * k;
    // The last stretch runs to wherever the file ends now, even if it grew.
    const std::uint64_t to = k + 1 == stretches ? NOT_FOUND : old_size / stretches * (k + 1);
    results[k] = search_stretch(index, by_weak, old_file, from, to);
  };
  std::vector<std::thread> helpers;
  for (std::size_t k = 1; k < stretches; ++k) {
    try {
      helpers.emplace_back(search, k);
    } catch (const std::system_error&) {
      search(k);  // no thread to be had: this one searches it after all
    }
  }
  search(0);
  for (std::thread& helper : helpers) helper.join();

  // Each block at its earliest place in the old file, as one pass front to back finds it.
  std::vector<std::uint64_t> found(index.blocks.size(), NOT_FOUND);
  for (auto& result : results) {
    if (!*result) return Failure{result->error()};
    for (std::size_t i = 0; i < found.size(); ++i) found[i] = std::min(found[i], (**result)[i]);
  }
  return found;
}

}  // namespace

Result<std::vector<PatchPiece>> plan_patch(const PatchIndex& index, int old_file,
                                           std::size_t stretches) {
  auto found = find_blocks(index, old_file, stretches);
  if (!found) return Failure{found.error()};
  std::vector<PatchPiece> plan;
  auto add = [&plan](std::uint64_t offset, std::uint64_t length, bool fetch,
                     std::uint64_t old_offset) {
    if (length == 0) return;
    if (!plan.empty()) {
      PatchPiece& last = plan.back();
      const bool continues = last.fetch == fetch && last.offset + last.length == offset &&
                             (fetch ? last.length + length <= LONGEST_FETCH
                                    : last.old_offset + last.length == old_offset);
      if (continues) {
        last.length += length;
        return;
      }
    }
    plan.push_back({offset, length, fetch, old_offset});
  };
  const std::uint64_t block = index.block_size;
  for (std::size_t i = 0; i < found->size(); ++i) {
    const std::uint64_t where = (*found)[i];
    add(i * block, block, where == NOT_FOUND, where == NOT_FOUND ? 0 : where);
  }
  const std::uint64_t whole = found->size() * block;
  add(whole, index.file_size - whole, true, 0);
  return plan;
}

std::uint64_t fetched_bytes(const std::vector<PatchPiece>& plan) {
  std::uint64_t total = 0;
  for (const PatchPiece& piece : plan)
    if (piece.fetch) total += piece.length;
  return total;
}

}  // namespace ember
