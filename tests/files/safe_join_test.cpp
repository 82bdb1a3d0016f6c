#include <string>

#include <gtest/gtest.h>

#include "files/safe_join.h"

namespace ember {
namespace {

TEST(SafeJoin, AcceptsNamesInsideTheFolder) {
  const std::filesystem::path dir = "/games/ember";
  const std::pair<const char*, const char*> accepted[] = {
      {"data/x.bin", "/games/ember/data/x.bin"},   {"data//x.bin", "/games/ember/data/x.bin"},
      {"data/./x.bin", "/games/ember/data/x.bin"}, {"data/x.bin/", "/games/ember/data/x.bin"},
      {".cache/a", "/games/ember/.cache/a"},       {"a/..b/c..", "/games/ember/a/..b/c.."},
      {"with space.bin", "/games/ember/with space.bin"},
  };
  for (const auto& [name, expected] : accepted) {
    const auto joined = safe_join(dir, name);
    ASSERT_TRUE(joined) << name;
    EXPECT_EQ(joined->string(), expected) << name;
  }
}

TEST(SafeJoin, RefusesNamesThatCouldLeaveTheFolder) {
  for (const char* name : {"", "/etc/x", "./x", ".", "a/../b", "..", "../x", "a/..", "a\\b", "c:x",
                           "//x", "./"}) {
    EXPECT_FALSE(safe_join("/games/ember", name)) << name;
  }
}

}  // namespace
}  // namespace ember
