#include <fcntl.h>
#include <unistd.h>

#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "files/growing_file_hash.h"
#include "temp_dir.h"

namespace ember {
namespace {

using test::TempDir;
using test::write_file;

TEST(GrowingFileHash, FollowsAFileAsItIsWritten) {
  TempDir dir;
  const auto path = dir / "growing";
  write_file(path, "");
  GrowingFileHash hash(path);
  const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND);
  ASSERT_GE(fd, 0);
  const std::string piece(300'000, 'a');
  std::uint64_t length = 0;
  for (int i = 0; i < 7; ++i) {  // 2,100,000 bytes, more than one read piece
    ASSERT_EQ(::write(fd, piece.data(), piece.size()), static_cast<ssize_t>(piece.size()));
    length += piece.size();
    hash.grown_to(length);
  }
  ::close(fd);
  // sha256sum of 2,100,000 times "a"
  EXPECT_EQ(hash.finish(length),
            "92f6936afe5b1475de18eb21f109673af988be962db8a30694a895da5fabc307");
}

TEST(GrowingFileHash, GivesNothingWhenTheFileCannotBeReadThatFar) {
  TempDir dir;
  GrowingFileHash missing(dir / "absent");
  EXPECT_FALSE(missing.finish(10));

  write_file(dir / "short", "abc");
  GrowingFileHash short_file(dir / "short");
  short_file.grown_to(3);
  EXPECT_FALSE(short_file.finish(5));
}

TEST(GrowingFileHash, StopsWithoutAResultWhenNotWanted) {
  TempDir dir;
  write_file(dir / "f", "abc");
  auto hash = std::make_unique<GrowingFileHash>(dir / "f");
  hash->grown_to(2);
  hash.reset();  // must join promptly even though more bytes were never announced
}

}  // namespace
}  // namespace ember
