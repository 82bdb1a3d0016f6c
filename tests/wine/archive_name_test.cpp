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

}  // namespace
}  // namespace ember
