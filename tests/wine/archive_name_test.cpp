#include "wine/archive_name.h"

#include <gtest/gtest.h>

namespace ember {
namespace {

TEST(RuntimeArchiveNameTest, NameIsThePathCutBeforeItsFirstDash) {
  struct Case {
    const char* path;
    std::optional<std::string> name;
  };
  const Case cases[] = {
      {"wine-9.0-x86_64.tar.zst", "wine"},
      {"wine.tar.zst", "wine"},
      {"dxvk-2.3.tar.zst", "dxvk"},
      {"wine-x.tar.ZST", std::nullopt},  // the ending's letter case counts
      {"wine.tar.zst.sig", std::nullopt},
      {"d3d9.dll", std::nullopt},
      {"-x.tar.zst", ""},  // empty: refused by the caller
      {".tar.zst", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(runtime_archive_name(c.path), c.name) << c.path;
}

TEST(RuntimeArchiveNameTest, OnlyNamesBelowTheRuntimeFolderAreUsable) {
  struct Case {
    const char* name;
    bool usable;
  };
  const Case cases[] = {
      {"wine", true},
      {"dxvk", true},
      {"archives/wine", true},
      {"...", true},  // three dots are an ordinary name
      {"dlx", true},
      {"", false},        // "-x.tar.zst": the runtime folder itself
      {".", false},       // "..tar.zst": the runtime folder itself
      {"..", false},      // "...tar.zst": the data folder above it
      {"sub/..", false},  // "sub/..-x.tar.zst": the runtime folder again
      {"./wine", false},
      {"a//b", false},
      {"wine/", false},
      {"dl", false},  // the download folder
      {"dl/wine", false},
      {"installed.json", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_usable_archive_name(c.name), c.usable) << c.name;
}

}  // namespace
}  // namespace ember
