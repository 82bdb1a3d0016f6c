#include <fcntl.h>

#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "base/unique_fd.h"
#include "byte_pattern.h"
#include "files/patch_index.h"
#include "files/patch_plan.h"
#include "temp_dir.h"

namespace ember {
namespace {

using test::patterned;
using test::TempDir;
using test::write_file;

constexpr std::uint32_t BLOCK = 1024;

// One change between the old and the new file.
struct Edit {
  enum class Kind { Replace, Insert, Remove } kind;
  std::size_t at;
  std::size_t length;
};

struct PlanCase {
  const char* name;
  std::size_t size;
  std::vector<Edit> edits;  // applied in order to the new file to get the old one
};

// The new file is made first and the old one derived from it, so "replace" means
// bytes the new file has that the old one lacks.
std::string old_from(std::string data, const std::vector<Edit>& edits) {
  unsigned seed = 100;
  for (const Edit& edit : edits) {
    switch (edit.kind) {
      case Edit::Kind::Replace:
        data.replace(edit.at, edit.length, patterned(edit.length, ++seed));
        break;
      // Bytes the new file inserted are missing from the old one, and the reverse.
      case Edit::Kind::Insert: data.erase(edit.at, edit.length); break;
      case Edit::Kind::Remove: data.insert(edit.at, patterned(edit.length, ++seed)); break;
    }
  }
  return data;
}

// Each case searched in one pass and in stretches side by side, whose starts fall
// inside blocks and inside the changes: the result must not depend on where they meet.
class PatchPlan : public testing::TestWithParam<std::tuple<PlanCase, std::size_t>> {};

// The plan, carried out with the old file and the new file's gaps, gives the new file;
// it fetches no more than each change rounded out to whole blocks, and copies the rest.
TEST_P(PatchPlan, RebuildsTheNewFileFetchingOnlyAroundTheChanges) {
  const auto& [c, stretches] = GetParam();
  TempDir dir;
  const std::string fresh = patterned(c.size, 7);
  const std::string stale = old_from(fresh, c.edits);
  write_file(dir / "new", fresh);
  write_file(dir / "old", stale);

  auto bytes = build_patch_index(dir / "new", BLOCK);
  ASSERT_TRUE(bytes) << bytes.error();
  auto index = read_patch_index(*bytes, fresh.size());
  ASSERT_TRUE(index) << index.error();
  UniqueFd old(::open((dir / "old").c_str(), O_RDONLY | O_CLOEXEC));
  auto plan = plan_patch(*index, old.get(), stretches);
  ASSERT_TRUE(plan) << plan.error();

  std::string built;
  for (const PatchPiece& piece : *plan) {
    ASSERT_EQ(piece.offset, built.size());
    built += piece.fetch ? fresh.substr(piece.offset, piece.length)
                         : stale.substr(piece.old_offset, piece.length);
  }
  EXPECT_TRUE(built == fresh) << "the plan does not rebuild the new file";

  std::uint64_t bound = fresh.size() % BLOCK;  // the last partial block is always fetched
  for (const Edit& edit : c.edits)
    bound += edit.kind == Edit::Kind::Remove ? BLOCK : (edit.length / BLOCK + 2) * BLOCK;
  EXPECT_LE(fetched_bytes(*plan), bound);
}

INSTANTIATE_TEST_SUITE_P(
    Edits, PatchPlan,
    testing::Combine(
        testing::Values(
            PlanCase{"Unchanged", 256 * BLOCK, {}},
            PlanCase{"ReplacedInPlace", 256 * BLOCK, {{Edit::Kind::Replace, 10'000, 3000}}},
            PlanCase{"ReplacedAtBothEnds",
                     256 * BLOCK + 300,
                     {{Edit::Kind::Replace, 0, 100}, {Edit::Kind::Replace, 256 * BLOCK, 300}}},
            PlanCase{"InsertedInTheMiddle", 256 * BLOCK, {{Edit::Kind::Insert, 100'001, 30'000}}},
            PlanCase{"RemovedFromTheMiddle", 256 * BLOCK, {{Edit::Kind::Remove, 50'003, 7000}}},
            PlanCase{"ManyChanges",
                     512 * BLOCK,
                     {{Edit::Kind::Replace, 5000, 700},
                      {Edit::Kind::Insert, 60'000, 20'000},
                      {Edit::Kind::Replace, 200'000, 1},
                      {Edit::Kind::Remove, 300'000, 555},
                      {Edit::Kind::Replace, 400'000, 9000}}},
            PlanCase{"SmallerThanOneBlock", 700, {{Edit::Kind::Replace, 0, 1}}}),
        testing::Values(std::size_t{1}, std::size_t{3}, std::size_t{7})),
    [](const testing::TestParamInfo<PatchPlan::ParamType>& param_info) {
      return std::string(std::get<0>(param_info.param).name) + "In" +
             std::to_string(std::get<1>(param_info.param)) + "Stretches";
    });

// A plan made from the wrong old file still rebuilds the right file: all fetched.
TEST(PatchPlanOldFile, UnrelatedOldFileFetchesEverything) {
  TempDir dir;
  const std::string fresh = patterned(64 * BLOCK + 5, 1);
  write_file(dir / "new", fresh);
  write_file(dir / "old", patterned(80 * BLOCK, 2));
  auto bytes = build_patch_index(dir / "new", BLOCK);
  ASSERT_TRUE(bytes);
  auto index = read_patch_index(*bytes, fresh.size());
  ASSERT_TRUE(index);
  UniqueFd old(::open((dir / "old").c_str(), O_RDONLY | O_CLOEXEC));
  auto plan = plan_patch(*index, old.get());
  ASSERT_TRUE(plan);
  EXPECT_EQ(fetched_bytes(*plan), fresh.size());
}

// Every way an index can be unusable is refused before it is used.
TEST(PatchIndexCheck, RefusesIndexesThatDoNotFit) {
  TempDir dir;
  write_file(dir / "new", patterned(10 * BLOCK, 3));
  auto bytes = build_patch_index(dir / "new", BLOCK);
  ASSERT_TRUE(bytes);
  ASSERT_TRUE(read_patch_index(*bytes, 10 * BLOCK));
  struct Bad {
    const char* what;
    std::string bytes;
    std::uint64_t size;
  };
  std::string wrong_magic = *bytes;
  wrong_magic[0] = 'X';
  std::string tiny_blocks = *bytes;
  tiny_blocks[8] = 1;
  tiny_blocks[9] = 0;
  const std::vector<Bad> cases = {
      {"empty", "", 10 * BLOCK},
      {"another magic", wrong_magic, 10 * BLOCK},
      {"another file size", *bytes, 10 * BLOCK + 1},
      {"cut short", bytes->substr(0, bytes->size() - 1), 10 * BLOCK},
      {"one record too many", *bytes + std::string(PATCH_INDEX_RECORD, 'x'), 10 * BLOCK},
      {"a block size out of bounds", tiny_blocks, 10 * BLOCK},
  };
  for (const Bad& bad : cases) EXPECT_FALSE(read_patch_index(bad.bytes, bad.size)) << bad.what;
}

}  // namespace
}  // namespace ember
