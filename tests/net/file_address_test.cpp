/*
 * Tests that file_address builds a download path from a base path, a listed file path and a
 * version query, and that escape_path_segment percent-encodes one segment. The cases show that the
 * listed path is split at its slashes and each piece is escaped on its own, so the slashes survive
 * as separators. The "v" value is cut from the front of the digest.
 */
#include <gtest/gtest.h>

#include <string>

#include "net/file_address.h"

namespace ember {
namespace {

// Longer than sixteen characters, so every expected "v" value here shows the cut to the first
// sixteen.
constexpr const char* DIGEST = "0123456789abcdefFEDCBA9876543210";

TEST(FileAddress, EachComponentIsEscapedAndTheSlashesStaySeparators) {
  struct Case {
    const char* list_path;
    const char* expected;
  };
  const Case cases[] = {
      {"x.bin", "/client/files/x.bin?v=0123456789abcdef"},
      {"data/packs/world.pak", "/client/files/data/packs/world.pak?v=0123456789abcdef"},
      // A "?" or "#" in a name would otherwise end the path; a space is no URL at all.
      {"my maps/a?b#c.dat", "/client/files/my%20maps/a%3Fb%23c.dat?v=0123456789abcdef"},
      {"100%/x+y=z&w", "/client/files/100%25/x%2By%3Dz%26w?v=0123456789abcdef"},
      {"\xC3\xBC"
       "ber.txt",
       "/client/files/%C3%BCber.txt?v=0123456789abcdef"},
      {"keep-._~", "/client/files/keep-._~?v=0123456789abcdef"},
      // Empty components stay empty rather than being measured as C strings.
      {"a//b", "/client/files/a//b?v=0123456789abcdef"},
      {"", "/client/files/?v=0123456789abcdef"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(file_address("/client/files", c.list_path, DIGEST), c.expected) << c.list_path;
}

TEST(FileAddress, TheVersionIsTheDigestsFirstSixteenCharacters) {
  // A digest shorter than sixteen characters is used whole, and an empty one gives an empty "v".
  EXPECT_EQ(file_address("/p", "f", "abc"), "/p/f?v=abc");
  EXPECT_EQ(file_address("/p", "f", ""), "/p/f?v=");
  EXPECT_EQ(file_address("/client/runtime/linux/files", "wine.tar.zst", DIGEST),
            "/client/runtime/linux/files/wine.tar.zst?v=0123456789abcdef");
}

TEST(FileAddress, ASegmentWithAnEmbeddedZeroKeepsItsWholeLength) {
  // Built with an explicit length of 3 so the zero byte stays inside the string; it is encoded as
  // %00 instead of ending the segment.
  const std::string segment("a\0b", 3);
  EXPECT_EQ(escape_path_segment(segment), "a%00b");
  EXPECT_EQ(escape_path_segment(""), "");
}

}  // namespace
}  // namespace ember
