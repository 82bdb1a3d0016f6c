/*
 * Checks parse_download_limit, which turns a text count of KiB per second into bytes per second.
 * Also checks download_limit_from_environment, which reads EMBERFALLOW_DOWNLOAD_LIMIT through a
 * lookup function and reports each refused value as one line through a second callback.
 */
#include "store/download_limit.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace ember {
namespace {

struct LimitCase {
  const char* text;
  std::optional<std::uint64_t> bytes_per_second;
};

class DownloadLimitText : public testing::TestWithParam<LimitCase> {};

TEST_P(DownloadLimitText, OnlyPositiveWholeNumbersOfKibPerSecondCount) {
  EXPECT_EQ(parse_download_limit(GetParam().text), GetParam().bytes_per_second) << GetParam().text;
}

// Only plain decimal digits are accepted, leading zeros included, so "007" gives 7168. Signs,
// spaces, a trailing newline, fractions, suffixes, hex and zero are refused. The largest accepted
// value is 8796093022208 KiB, which is 2^53 bytes; one more, or a number past 64 bits, is refused.
INSTANTIATE_TEST_SUITE_P(
    Cases, DownloadLimitText,
    testing::Values(LimitCase{"1", 1024}, LimitCase{"2048", 2048u * 1024},
                    LimitCase{"007", 7u * 1024},
                    LimitCase{"8796093022208", 8796093022208ull * 1024},  // 2^53 bytes
                    LimitCase{"0", std::nullopt}, LimitCase{"", std::nullopt},
                    LimitCase{"-5", std::nullopt}, LimitCase{"+5", std::nullopt},
                    LimitCase{"1.5", std::nullopt}, LimitCase{"512k", std::nullopt},
                    LimitCase{" 512", std::nullopt}, LimitCase{"512\n", std::nullopt},
                    LimitCase{"0x10", std::nullopt}, LimitCase{"8796093022209", std::nullopt},
                    LimitCase{"99999999999999999999999", std::nullopt}));

// Stands in for the process environment, where a name missing from values reads as unset. The
// returned lookup holds a pointer to this object, so it must not outlive it.
struct Environment {
  std::map<std::string, std::string> values;
  EnvironmentLookup lookup() const {
    return [this](const char* name) -> std::optional<std::string> {
      const auto it = values.find(name);
      if (it == values.end()) return std::nullopt;
      return it->second;
    };
  }
};

TEST(DownloadLimitEnvironment, UnsetMeansNoCapAndNoLine) {
  std::vector<std::string> lines;
  const Environment environment;
  EXPECT_EQ(download_limit_from_environment(
                environment.lookup(), [&](const std::string& line) { lines.push_back(line); }),
            std::nullopt);
  EXPECT_TRUE(lines.empty());
}

TEST(DownloadLimitEnvironment, GoodValueIsTakenWithoutALine) {
  std::vector<std::string> lines;
  const Environment environment{{{"EMBERFALLOW_DOWNLOAD_LIMIT", "300"}}};
  EXPECT_EQ(download_limit_from_environment(
                environment.lookup(), [&](const std::string& line) { lines.push_back(line); }),
            300u * 1024);
  EXPECT_TRUE(lines.empty());
}

TEST(DownloadLimitEnvironment, BadValueIsIgnoredWithOneLine) {
  // Each value gets a fresh lines vector, so the check counts exactly one line per refused value,
  // with the same fixed wording whatever the value was.
  for (const char* value : {"fast", "0", "-1", "1e3", "two\nlines"}) {
    std::vector<std::string> lines;
    const Environment environment{{{"EMBERFALLOW_DOWNLOAD_LIMIT", value}}};
    EXPECT_EQ(download_limit_from_environment(
                  environment.lookup(), [&](const std::string& line) { lines.push_back(line); }),
              std::nullopt);
    ASSERT_EQ(lines.size(), 1u) << value;
    EXPECT_EQ(lines[0],
              "EMBERFALLOW_DOWNLOAD_LIMIT is ignored: it must be a positive whole number of KiB "
              "per second.");
  }
}

}  // namespace
}  // namespace ember
