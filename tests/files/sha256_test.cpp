/*
 * Checks that sha256_file and the incremental Sha256 give the same fixed hex digests, that a
 * failed read reports the system's error text, and that digest_matches compares equal-length
 * digests without regard to letter case.
 */
#include <string>

#include <gtest/gtest.h>

#include "base/system_error_text.h"
#include "files/verify/sha256.h"
#include "temp_dir.h"

namespace ember {
namespace {

using test::TempDir;
using test::write_file;

TEST(Sha256File, KnownDigestsIncludingOneSpanningSeveralBuffers) {
  TempDir dir;
  // The last content is 2 * 1048576 + 1 = 2,097,153 bytes, so reading it in power-of-two buffers
  // of up to 2 MiB always leaves a one-byte remainder.
  const std::pair<std::string, const char*> cases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {std::string(2 * 1048576 + 1, 'a'),
       "16a429a1e5162fcf59e3079724763e9afafcef1e2c7f862571e9267b3d959113"},
  };
  for (const auto& [content, digest] : cases) {
    write_file(dir / "f", content);
    auto computed = sha256_file(dir / "f");
    ASSERT_TRUE(computed) << computed.error().message();
    EXPECT_EQ(*computed, digest);

    Sha256 streamed;  // the same digest fed in uneven pieces
    for (std::size_t at = 0; at < content.size(); at += 70001)
      streamed.update(content.data() + at, std::min<std::size_t>(70001, content.size() - at));
    // With 70001-byte pieces the large content goes in as 29 full pieces and a last one of 67,124
    // bytes, while the empty content feeds nothing, so finish_hex alone must give its digest.
    EXPECT_EQ(streamed.finish_hex(), digest);
  }
}

TEST(Sha256File, FailureIsTheSystemErrorText) {
  TempDir dir;
  auto missing = sha256_file(dir / "absent");
  ASSERT_FALSE(missing);
  EXPECT_EQ(system_error_text(missing.error()), "No such file or directory");
  auto folder = sha256_file(dir.path());
  ASSERT_FALSE(folder);
  EXPECT_EQ(system_error_text(folder.error()), "Is a directory");
}

TEST(DigestMatches, IgnoresLetterCaseOnlyAndNeedsEqualLength) {
  const std::string digest = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";
  EXPECT_TRUE(digest_matches(digest, digest));
  EXPECT_TRUE(
      digest_matches(digest, "BA7816BF8F01CFEA414140DE5DAE2223B00361A396177A9CB410FF61F20015AD"));
  // One byte fewer or more refuses, even when the shorter text is a prefix of the longer.
  EXPECT_FALSE(digest_matches(digest, digest.substr(0, 63)));
  EXPECT_FALSE(digest_matches(digest, digest + "0"));
  EXPECT_FALSE(
      digest_matches(digest, "ca7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"));
  EXPECT_FALSE(digest_matches("", "a"));
  EXPECT_TRUE(digest_matches("", ""));
}

}  // namespace
}  // namespace ember
