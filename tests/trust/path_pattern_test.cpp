// Which names a delegated role may speak for: a pattern that matched too much would let
// a role sign files it was never given.

#include "trust/path_pattern.h"

#include <gtest/gtest.h>

namespace ember::trust {
namespace {

struct PatternCase {
  const char* target;
  const char* pattern;
  bool matches;
};

const PatternCase kPatternCases[] = {
    {"file.txt", "*", true},
    {"dir/file.txt", "*", false},  // a star stays within its part
    {"dir/file.txt", "dir/*", true},
    {"dir/sub/file.txt", "dir/*", false},
    {"dir/sub/file.txt", "dir/*/*.txt", true},
    {"dir/file.txt", "*/file.txt", true},
    {"team-a/trusted_root.json", "team-a/*", true},
    {"team-b/trusted_root.json", "team-a/*", false},
    {"file.txt", "file.tx?", true},
    {"file.txt", "file.t?", false},
    {"a/b", "a?b", false},  // nor does a question mark cross a '/'
    {"file1.txt", "file[0-9].txt", true},
    {"filex.txt", "file[0-9].txt", false},
    {"filex.txt", "file[!0-9].txt", true},
    {"file[.txt", "file[.txt", true},  // a '[' without its ']' is itself
    {"abc", "a*c", true},
    {"abbbc", "a*b*c", true},
    {"abd", "a*c", false},
    {"", "", true},
    {"x", "", false},
    {"dir/", "dir/*", true},
    {"/abs", "/*", true},
    {"targets/file", "targets/file", true},
    {"Targets/file", "targets/file", false},
};

TEST(PathPattern, MatchesPartByPart) {
  for (const auto& c : kPatternCases) {
    SCOPED_TRACE(std::string(c.target) + " against " + c.pattern);
    EXPECT_EQ(path_matches_pattern(c.target, c.pattern), c.matches);
  }
}

TEST(PathPattern, HashPrefixesCoverNamesWhoseDigestStartsWithThem) {
  // sha256("file.txt") is aadf327c8267...
  DelegatedRole role;
  role.name = "bin";
  struct PrefixCase {
    std::vector<std::string> prefixes;
    bool covers;
  };
  const PrefixCase cases[] = {
      {{"3c"}, false},
      {{"aadf"}, true},
      {{"3c", "aa"}, true},
      {{"AADF"}, false},  // the digest is compared in lower case
      {{"aadf327c8267c09d6fffd87a1a80ad3c798469ff332b7a57b9e8c045d46b2af7"}, true},
      {{"aadf327c8267c09d6fffd87a1a80ad3c798469ff332b7a57b9e8c045d46b2af70"}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.prefixes.front());
    role.path_hash_prefixes = c.prefixes;
    EXPECT_EQ(role_covers_target(role, "file.txt"), c.covers);
  }
}

TEST(PathPattern, ARoleWithPathsCoversWhatAnyPatternMatches) {
  DelegatedRole role;
  role.name = "docs";
  role.paths = std::vector<std::string>{"docs/*", "*.md"};
  EXPECT_TRUE(role_covers_target(role, "docs/a.txt"));
  EXPECT_TRUE(role_covers_target(role, "README.md"));
  EXPECT_FALSE(role_covers_target(role, "src/README.md"));
}

}  // namespace
}  // namespace ember::trust
