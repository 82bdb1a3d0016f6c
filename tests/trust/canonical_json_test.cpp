// The canonical form against what the publishers' reference encoder writes for the same
// documents: one differing byte and no signature would ever check.

#include "trust/canonical_json.h"

#include <gtest/gtest.h>

namespace ember::trust {
namespace {

// Each case pairs a document, as JSON text to parse, with the exact string expected back; the
// comparison is of whole strings, so any differing byte, a space included, fails the case.
struct CanonicalCase {
  const char* name;
  const char* document;
  const char* canonical;
};

// Outputs of securesystemslib's encode_canonical for the same inputs.
const CanonicalCase kCanonicalCases[] = {
    {"keys sorted, quote and backslash escaped", R"({"b": 1, "a": [1, "x\"y\\z"]})",
     R"({"a":[1,"x\"y\\z"],"b":1})"},
    {"literals and the empty key", R"({"": null, "t": true, "f": false})",
     R"({"":null,"f":false,"t":true})"},
    {"empty containers nested", R"({"nested": {"z": {}, "a": []}})",
     R"({"nested":{"a":[],"z":{}}})"},
    {"control characters and UTF-8 stay raw", R"("caf\u00e9 \n\t")", "\"caf\xC3\xA9 \n\t\""},
    {"negative number", "-12", "-12"},
    {"largest unsigned number", "18446744073709551615", "18446744073709551615"},
    {"upper case before underscore before lower case", R"({"B": 1, "a": 2, "_": 3})",
     R"({"B":1,"_":3,"a":2})"},
    {"non-ASCII keys sort after ASCII by their bytes", R"({"\u00e9": 1, "z": 2})",
     "{\"z\":2,\"\xC3\xA9\":1}"},
};

// Every case must succeed and then match byte for byte; an ASSERT failure ends the whole test, so
// the cases after a failing one are not run.
TEST(CanonicalJson, MatchesTheReferenceEncoder) {
  for (const auto& c : kCanonicalCases) {
    SCOPED_TRACE(c.name);
    const auto canonical = canonical_json(nlohmann::json::parse(c.document));
    ASSERT_TRUE(canonical.ok()) << canonical.error();
    EXPECT_EQ(*canonical, c.canonical);
  }
}

// 2.0 and 1e3 are refused like 1.5: nlohmann parses any literal with a point or an exponent as a
// floating-point number, so refusal goes by the kind of number and not by whether its value is
// whole.
TEST(CanonicalJson, RefusesNumbersWithAFractionAnywhere) {
  for (const char* document : {"1.5", R"({"a": [1, {"b": 2.0}]})", "[1e3]"}) {
    SCOPED_TRACE(document);
    const auto canonical = canonical_json(nlohmann::json::parse(document));
    ASSERT_FALSE(canonical.ok());
    EXPECT_EQ(canonical.code(), ErrorCode::InvalidInput);
  }
}

}  // namespace
}  // namespace ember::trust
