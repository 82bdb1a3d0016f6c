/*
 * Tests parse_version against a table of texts, tests version_less against pairs of number lists,
 * and then tests both together as the check that decides whether the launcher "1.0.0" is too old
 * for a minimum. The table shows that each dot-separated piece gives one number, that white space
 * around a piece and one leading plus are dropped, and that a piece that is not a plain decimal
 * number within 64 bits gives 0 without failing the rest of the text. version_less decides by the
 * first number that differs, and a list that is a prefix of the other counts as smaller.
 */
#include "play/version.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "printable.h"

namespace ember {
namespace {

using Parts = std::vector<std::uint64_t>;

using test::printable;

struct ParseCase {
  const char* text;
  Parts expected;
};

// gtest uses this overload to show a failing case, so the case prints as its text rather than as
// the raw bytes of the struct.
void PrintTo(const ParseCase& c, std::ostream* out) { *out << printable(c.text); }

class ParseVersionTest : public ::testing::TestWithParam<ParseCase> {};

TEST_P(ParseVersionTest, GivesOneNumberPerPiece) {
  EXPECT_EQ(parse_version(GetParam().text), GetParam().expected)
      << testing::PrintToString(GetParam().text);
}

// Worked examples: "1..2" splits into "1", "" and "2", and the empty middle piece gives 0, so the
// result is {1, 0, 2}. "1 0" stays one piece with white space inside, so it gives {0}.
// "18446744073709551616" is one past the largest uint64, so it gives 0.
INSTANTIATE_TEST_SUITE_P(
    Table, ParseVersionTest,
    ::testing::Values(ParseCase{"1.0.0", {1, 0, 0}}, ParseCase{"0.9", {0, 9}}, ParseCase{"2", {2}},
                      ParseCase{"", {0}},  // one empty piece
                      ParseCase{".", {0, 0}}, ParseCase{"1..2", {1, 0, 2}}, ParseCase{"1.", {1, 0}},
                      ParseCase{"1.x", {1, 0}}, ParseCase{" 1 . 1 ", {1, 1}},
                      ParseCase{"\t3\n.\xC2\xA0"
                                "4\xE3\x80\x80",
                                {3, 4}},  // Unicode white space too
                      ParseCase{"+1.+2", {1, 2}}, ParseCase{"+", {0}}, ParseCase{"++1", {0}},
                      ParseCase{"-1.2", {0, 2}}, ParseCase{"-0", {0}},
                      ParseCase{"1 0", {0}},  // white space inside a piece
                      ParseCase{"1a.2", {0, 2}}, ParseCase{"0x10", {0}},
                      ParseCase{"007.010", {7, 10}}, ParseCase{"1e3", {0}},
                      ParseCase{"\xD9\xA1", {0}},  // ARABIC-INDIC DIGIT ONE is not a digit
                      ParseCase{"18446744073709551615", {18446744073709551615ull}},
                      ParseCase{"18446744073709551616", {0}},  // one past the 64-bit range
                      ParseCase{"99999999999999999999.1", {0, 1}},
                      ParseCase{"1.0.0-beta", {1, 0, 0}}));

TEST(ParseVersionTest, ALongListStaysWhole) {
  EXPECT_EQ(parse_version("1.2.3.4.5.6.7.8"), (Parts{1, 2, 3, 4, 5, 6, 7, 8}));
}

TEST(VersionOrderTest, FirstDifferenceDecidesAndAPrefixIsSmaller) {
  EXPECT_TRUE(version_less(Parts{1, 0}, Parts{1, 0, 0}));
  EXPECT_FALSE(version_less(Parts{1, 0, 0}, Parts{1, 0}));
  EXPECT_FALSE(version_less(Parts{1, 0, 0}, Parts{1, 0, 0}));
  EXPECT_TRUE(version_less(Parts{1, 9, 9}, Parts{2}));
  EXPECT_TRUE(version_less(Parts{1, 2}, Parts{1, 10}));  // numbers, not text
  EXPECT_FALSE(version_less(Parts{2}, Parts{1, 9, 9}));
  // The empty list is below {0} because it is a prefix of it.
  EXPECT_TRUE(version_less(Parts{}, Parts{0}));
}

struct GateCase {
  const char* launcher_min;
  bool too_old;
};

void PrintTo(const GateCase& c, std::ostream* out) { *out << printable(c.launcher_min); }

class LauncherGateTest : public ::testing::TestWithParam<GateCase> {};

// The launcher "1.0.0" is too old exactly when it parses to a
// smaller list than launcher_min.
constexpr const char* LAUNCHER = "1.0.0";

TEST_P(LauncherGateTest, TooOldExactlyWhenSmaller) {
  EXPECT_EQ(version_less(LAUNCHER, GetParam().launcher_min), GetParam().too_old)
      << GetParam().launcher_min;
  EXPECT_EQ(version_less(parse_version(LAUNCHER), parse_version(GetParam().launcher_min)),
            GetParam().too_old);
}

INSTANTIATE_TEST_SUITE_P(Table, LauncherGateTest,
                         ::testing::Values(GateCase{"1.0.0", false}, GateCase{"0.9", false},
                                           GateCase{"1.0", false}, GateCase{"1.0.1", true},
                                           GateCase{"2", true}, GateCase{"1.0.0.1", true},
                                           GateCase{"1.0.0.0", true}, GateCase{"1.x", false},
                                           GateCase{" 1 . 1 ", true}, GateCase{"0", false},
                                           GateCase{"1.0.0.x", true}));

}  // namespace
}  // namespace ember
