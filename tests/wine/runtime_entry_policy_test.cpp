/*
 * Tests the checks that decide whether an archive entry's name, its symbolic-link target and its
 * hard-link target stay inside the unpack folder. Each test runs a table of inputs and compares
 * only whether the returned result is ok. check_entry puts the checks together by kind: every
 * entry's name is checked, links also have their target checked, and the Other kind is refused in
 * the case shown.
 */
#include "wine/runtime_entry_policy.h"

#include <gtest/gtest.h>

namespace ember {
namespace {

TEST(RuntimeEntryPolicyTest, NamesStayInsideTheFolder) {
  struct Case {
    const char* name;
    bool accepted;
  };
  // Doubled slashes, a leading "./" and a name merely starting with two dots are accepted;
  // "bin/.." is refused because it ends at the folder itself rather than at an entry inside it.
  const Case cases[] = {
      {"bin/wine", true},     {"./bin/wine", true}, {"bin//wine", true},    {"..data", true},
      {"/etc/passwd", false}, {"../x", false},      {"bin/../../x", false}, {"bin/..", false},
  };
  // The name is streamed into the failure message, so a wrong case shows which input it was.
  for (const auto& c : cases) EXPECT_EQ(check_entry_name(c.name).ok(), c.accepted) << c.name;
}

TEST(RuntimeEntryPolicyTest, SymbolicLinksMayOnlyPointInside) {
  struct Case {
    const char* name;
    const char* target;
    bool accepted;
  };
  // A target is resolved from the link's own folder: for "lib/wine/x86_64-unix/ntdll.so",
  // "../../ntdll.so" climbs to lib and lands on lib/ntdll.so, inside; from a top-level "escape",
  // "../outside" climbs above the folder.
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
    EXPECT_EQ(check_symlink_target(c.name, c.target).ok(), c.accepted)
        << c.name << " -> " << c.target;
}

TEST(RuntimeEntryPolicyTest, HardLinksNameEntriesInside) {
  EXPECT_TRUE(check_hardlink_target("bin/wine").ok());
  EXPECT_FALSE(check_hardlink_target("/etc/passwd").ok());
  EXPECT_FALSE(check_hardlink_target("../outside").ok());
  // "." names the folder itself, not an entry in it, so it is refused as a hard-link target.
  EXPECT_FALSE(check_hardlink_target(".").ok());
}

TEST(RuntimeEntryPolicyTest, OnlyFilesFoldersAndLinksInsideAreAdmitted) {
  struct Case {
    const char* name;
    EntryKind kind;
    const char* target;
    bool accepted;
  };
  // The same name can pass for one kind and fail for another: "./" is accepted as a Folder but
  // refused as a File.
  const Case cases[] = {
      {"bin/wine", EntryKind::File, "", true},
      {"bin", EntryKind::Folder, "", true},
      {"./", EntryKind::Folder, "", true},  // the folder itself, as tar writes it
      {"./", EntryKind::File, "", false},
      {".", EntryKind::Symlink, "bin", false},
      {"", EntryKind::Hardlink, "bin/wine", false},
      {"bin/null", EntryKind::Other, "", false},
      {"bin/wine64", EntryKind::Symlink, "wine", true},
      {"bin/wine64", EntryKind::Symlink, "../../wine", false},
      {"bin/again", EntryKind::Hardlink, "bin/wine", true},
      {"bin/again", EntryKind::Hardlink, "../wine", false},
      {"../bin/wine", EntryKind::File, "", false},
      // The target of anything but a link is not looked at.
      {"bin/wine", EntryKind::File, "/etc/passwd", true},
  };
  for (const auto& c : cases)
    EXPECT_EQ(check_entry(c.name, c.kind, c.target).ok(), c.accepted)
        << c.name << " (" << static_cast<int>(c.kind) << ") -> " << c.target;
}

}  // namespace
}  // namespace ember
