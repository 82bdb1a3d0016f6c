#include "wine/runtime_entry_policy.h"

#include <gtest/gtest.h>

namespace ember {
namespace {

TEST(RuntimeEntryPolicyTest, NamesStayInsideTheFolder) {
  struct Case {
    const char* name;
    bool accepted;
  };
  const Case cases[] = {
      {"bin/wine", true},     {"./bin/wine", true}, {"bin//wine", true}, {"..data", true},
      {"/etc/passwd", false}, {"../x", false},      {"bin/../../x", false}, {"bin/..", false},
  };
  for (const auto& c : cases) EXPECT_EQ(!refuse_entry_name(c.name), c.accepted) << c.name;
}

TEST(RuntimeEntryPolicyTest, SymbolicLinksMayOnlyPointInside) {
  struct Case {
    const char* name;
    const char* target;
    bool accepted;
  };
  const Case cases[] = {
      {"bin/wine64", "wine", true},
      {"lib/libfoo.so", "libfoo.so.1", true},
      {"lib/wine/x86_64-unix/ntdll.so", "../../ntdll.so", true},
      {"./lib/a", "../bin/./wine", true},
      {"escape", "../outside", false},
      {"lib/escape", "../../outside", false},
      {"bin/abs", "/usr/bin/wine", false},
      {"bin/empty", "", false},
      // Down, then up: "x" may itself be a link to "." and take the ".." above the
      // folder, so only leading ".." are accepted.
      {"bin/sneaky", "x/../../y", false},
      {"bin/sneaky2", "x/..", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(!refuse_symlink_target(c.name, c.target), c.accepted) << c.name << " -> " << c.target;
}

TEST(RuntimeEntryPolicyTest, HardLinksNameEntriesInside) {
  EXPECT_FALSE(refuse_hardlink_target("bin/wine"));
  EXPECT_TRUE(refuse_hardlink_target("/etc/passwd"));
  EXPECT_TRUE(refuse_hardlink_target("../outside"));
  EXPECT_TRUE(refuse_hardlink_target("."));
}

}  // namespace
}  // namespace ember
