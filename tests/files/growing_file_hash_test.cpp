#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "base/unique_fd.h"
#include "digest.h"
#include "files/download/growing_file_hash.h"
#include "temp_dir.h"

namespace ember {
namespace {

using test::TempDir;
using test::write_file;

UniqueFd open_for_reading(const std::filesystem::path& path) {
  return UniqueFd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
}

// The writer's side as a download holds it: one descriptor for writing and reading,
// and the hash given a duplicate of it.
UniqueFd open_writer(const std::filesystem::path& path) {
  return UniqueFd(::open(path.c_str(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC, 0600));
}

TEST(GrowingFileHash, FollowsAFileAsItIsWritten) {
  TempDir dir;
  const auto path = dir / "growing";
  const UniqueFd writer = open_writer(path);
  ASSERT_TRUE(writer.valid());
  GrowingFileHash hash(writer.duplicate());
  const std::string piece(300'000, 'a');
  std::uint64_t length = 0;
  for (int i = 0; i < 7; ++i) {  // 2,100,000 bytes, more than one read piece
    ASSERT_EQ(::write(writer.get(), piece.data(), piece.size()),
              static_cast<ssize_t>(piece.size()));
    length += piece.size();
    hash.grown_to(length);
  }
  // sha256sum of 2,100,000 times "a"
  EXPECT_EQ(hash.finish(length),
            "92f6936afe5b1475de18eb21f109673af988be962db8a30694a895da5fabc307");
}

// Whatever takes the name while the file grows (here a FIFO nobody writes, which would
// hold a read by name for ever) is not what is hashed: the hash reads the writer's file.
TEST(GrowingFileHash, ReadsTheWritersFileWhateverIsUnderItsNameMeanwhile) {
  TempDir dir;
  const auto path = dir / "growing";
  const UniqueFd writer = open_writer(path);
  ASSERT_TRUE(writer.valid());
  ASSERT_EQ(::write(writer.get(), "kept ", 5), 5);
  ASSERT_EQ(::unlink(path.c_str()), 0);
  ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
  GrowingFileHash hash(writer.duplicate());
  hash.grown_to(5);
  ASSERT_EQ(::write(writer.get(), "and new bytes", 13), 13);
  EXPECT_EQ(hash.finish(18), test::sha256_hex("kept and new bytes"));
}

TEST(GrowingFileHash, GivesNothingWhenTheFileCannotBeReadThatFar) {
  TempDir dir;
  GrowingFileHash missing{UniqueFd()};
  EXPECT_FALSE(missing.finish(10));

  write_file(dir / "short", "abc");
  GrowingFileHash short_file(open_for_reading(dir / "short"));
  short_file.grown_to(3);
  EXPECT_FALSE(short_file.finish(5));
}

TEST(GrowingFileHash, StopsWithoutAResultWhenNotWanted) {
  TempDir dir;
  write_file(dir / "f", "abc");
  auto hash = std::make_unique<GrowingFileHash>(open_for_reading(dir / "f"));
  hash->grown_to(2);
  hash.reset();  // must join promptly even though more bytes were never announced
}

}  // namespace
}  // namespace ember
