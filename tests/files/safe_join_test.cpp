/*
 * Checks that safe_join joins accepted names onto the folder in tidied form, and refuses any name
 * that is empty, absolute, "." or starts with "./", climbs with "..", or holds a backslash, a
 * colon, a leading "//" or a NUL byte.
 */
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "files/list/safe_join.h"

namespace ember {
namespace {

TEST(SafeJoin, AcceptsNamesInsideTheFolder) {
  const std::filesystem::path dir = "/games/ember";
  // Doubled slashes, inner "." parts and a trailing slash are dropped, while dots that only begin
  // or end a component, as in ".cache" or "..b", stay part of the name.
  const std::pair<const char*, const char*> accepted[] = {
      {"data/x.bin", "/games/ember/data/x.bin"},
      {"data//x.bin", "/games/ember/data/x.bin"},
      {"data/./x.bin", "/games/ember/data/x.bin"},
      {"data/x.bin/", "/games/ember/data/x.bin"},
      {".cache/a", "/games/ember/.cache/a"},
      {"a/..b/c..", "/games/ember/a/..b/c.."},
      {"with space.bin", "/games/ember/with space.bin"},
  };
  for (const auto& [name, expected] : accepted) {
    const auto joined = safe_join(dir, name);
    ASSERT_TRUE(joined) << name;
    EXPECT_EQ(joined->string(), expected) << name;
  }
}

TEST(SafeJoin, RefusesNamesThatCouldLeaveTheFolder) {
  // An inner ".." refuses even when the result would still lie inside, as "a/../b" would.
  for (const char* name :
       {"", "/etc/x", "./x", ".", "a/../b", "..", "../x", "a/..", "a\\b", "c:x", "//x", "./"}) {
    EXPECT_FALSE(safe_join("/games/ember", name)) << name;
  }
  // The system would end these names at the NUL byte: "..\0" would name the folder
  // above, "a\0b" the file "a".
  for (const std::string_view name : {std::string_view("..\0", 3), std::string_view("x/..\0/y", 7),
                                      std::string_view("a\0b", 3)}) {
    EXPECT_FALSE(safe_join("/games/ember", name)) << name;
  }
}

}  // namespace
}  // namespace ember
