#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "printable.h"
#include "store/settings.h"

namespace ember {
namespace {

TEST(EncodeSecretTest, TwoLowerCaseHexDigitsPerByte) {
  EXPECT_EQ(encode_secret(""), "");
  EXPECT_EQ(encode_secret("abc"), "616263");
  EXPECT_EQ(encode_secret("\xC3\xA9"), "c3a9");              // é
  EXPECT_EQ(encode_secret("\xE2\x82\xAC"), "e282ac");        // €
  EXPECT_EQ(encode_secret("\xF0\x9F\x94\x91"), "f09f9491");  // a key emoji
  EXPECT_EQ(encode_secret(std::string("a\0b", 3)), "610062");
  EXPECT_EQ(encode_secret("\x7F\x80\xFF"), "7f80ff");
}

struct DecodeCase {
  const char* secret;
  std::optional<std::string> expected;
};

void PrintTo(const DecodeCase& c, std::ostream* out) { *out << test::printable(c.secret); }

class DecodeSecretTest : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(DecodeSecretTest, GivesTheTextOrNothing) {
  EXPECT_EQ(decode_secret(GetParam().secret), GetParam().expected) << GetParam().secret;
}

INSTANTIATE_TEST_SUITE_P(
    Table, DecodeSecretTest,
    ::testing::Values(DecodeCase{"", std::nullopt},                  // empty
                      DecodeCase{"616263", "abc"},                   //
                      DecodeCase{"61626", std::nullopt},             // odd length
                      DecodeCase{"6", std::nullopt},                 //
                      DecodeCase{"616g63", std::nullopt},            // non-hex pair
                      DecodeCase{"0x61", std::nullopt},              //
                      DecodeCase{" 61 ", std::nullopt},              // spaces are not hex
                      DecodeCase{"+6", std::nullopt},                //
                      DecodeCase{"61\xC3\xA9", std::nullopt},        // non-ASCII pair
                      DecodeCase{"\xC3\xA9", std::nullopt},          //
                      DecodeCase{"C3A9", "\xC3\xA9"},                // upper case
                      DecodeCase{"c3a9", "\xC3\xA9"},                // lower case
                      DecodeCase{"C3a9", "\xC3\xA9"},                // mixed
                      DecodeCase{"414243", "ABC"},                   //
                      DecodeCase{"ff", std::nullopt},                // not UTF-8
                      DecodeCase{"c3", std::nullopt},                // cut-off sequence
                      DecodeCase{"c0af", std::nullopt},              // overlong "/"
                      DecodeCase{"eda080", std::nullopt},            // a surrogate
                      DecodeCase{"f4908080", std::nullopt},          // above U+10FFFF
                      DecodeCase{"f09f9491", "\xF0\x9F\x94\x91"}));  // four bytes

TEST(DecodeSecretTest, RoundTripsEveryEncodedText) {
  for (const char* password : {"a", "hunter2", "p\xC3\xA4\xE2\x82\xAC", "\xF0\x9F\x94\x91 x"}) {
    EXPECT_EQ(decode_secret(encode_secret(password)), std::optional<std::string>(password));
  }
}

}  // namespace
}  // namespace ember
