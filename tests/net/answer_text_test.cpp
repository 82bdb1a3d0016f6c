/*
 * Tests how the launcher reads server answers. error_from_response takes a top-level "error"
 * member only when it is a string, and otherwise falls back to "the server answered <status>".
 * read_answer_members picks wanted members out of a JSON body, each named by a top-level key and,
 * when the second key is not empty, a key inside that object. It keeps what the last repeated key
 * gave and refuses nesting deeper than 64 levels with the JSON reader's own message. Each test
 * walks a table of bodies and compares the results case by case.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "net/answer_members.h"
#include "net/api_client.h"

namespace ember {
namespace {

TEST(ErrorFromResponse, UsesTheServersErrorTextOnlyWhenItIsAString) {
  struct Case {
    std::uint16_t status;
    std::string body;
    std::string message;
  };
  // An empty string still counts as the server's text, as the 409 case shows. Numbers, objects, a
  // top-level array, HTML, an empty body and 5000 nested brackets all give the status sentence
  // instead of a failure.
  const Case cases[] = {
      {404, R"({"error":"No such file."})", "No such file."},
      {500, R"({"error":"Broken.","code":7})", "Broken."},
      {409, R"({"error":""})", ""},
      {503, R"({"error":5})", "the server answered 503"},
      {503, R"({"error":{"text":"x"}})", "the server answered 503"},
      {400, R"(["error","x"])", "the server answered 400"},
      {500, "<html><body>Internal error</body></html>", "the server answered 500"},
      {401, "", "the server answered 401"},
      {502, std::string(5000, '[') + std::string(5000, ']'), "the server answered 502"},
  };
  for (const auto& c : cases) EXPECT_EQ(error_from_response(c.status, c.body), c.message) << c.body;
}

TEST(AnswerMembers, RefusesDeepNestingAndReportsTheReadersMessage) {
  const MemberPath paths[] = {{"a", ""}};
  // 64 nested arrays are still read even though no wanted member can be in them, and one level
  // more is refused.
  EXPECT_TRUE(read_answer_members(std::string(64, '[') + std::string(64, ']'), paths).ok());
  const auto deep = read_answer_members(std::string(65, '[') + std::string(65, ']'), paths);
  ASSERT_FALSE(deep.ok());
  EXPECT_THAT(deep.error(), ::testing::HasSubstr("nested more than 64 levels"));
  const auto broken = read_answer_members("{\"a\":", paths);
  ASSERT_FALSE(broken.ok());
  // The body stops after its five characters, so the reader reports the fault at column 6.
  EXPECT_THAT(broken.error(), ::testing::StartsWith("[json.exception.parse_error.101]"));
  EXPECT_THAT(broken.error(), ::testing::HasSubstr("line 1, column 6"));
}

// Builds expected values for the tables: the kind, then the boolean, integer and string slots,
// with only the slot of that kind filled. NONE, all defaults, stands for a member that gave no
// value.
MemberValue text(std::string value) {
  return {MemberValue::Kind::String, false, 0, std::move(value)};
}
MemberValue integer(std::int64_t value) { return {MemberValue::Kind::Integer, false, value, {}}; }
MemberValue boolean(bool value) { return {MemberValue::Kind::Boolean, value, 0, {}}; }
const MemberValue NONE{};

TEST(AnswerMembers, KeepsTheLastValueOfEachWantedMemberAsAWholeObjectWould) {
  // "id" at the top level, then "token" and "n" inside the object "s"; each expected vector holds
  // one value per path, in this order.
  const MemberPath paths[] = {{"id", ""}, {"s", "token"}, {"s", "n"}};
  struct Case {
    const char* body;
    std::vector<MemberValue> expected;
  };
  const Case cases[] = {
      {R"({"id":"x","s":{"token":"t","n":-4}})", {text("x"), text("t"), integer(-4)}},
      {R"({"id":true,"s":{"n":9223372036854775807}})", {boolean(true), NONE, integer(INT64_MAX)}},
      // Values of other kinds, or integers beyond the signed range, are no values.
      {R"({"id":null,"s":{"token":1.5,"n":9223372036854775808}})", {NONE, NONE, NONE}},
      {R"({"id":{"x":1},"s":[{"token":"t"}]})", {NONE, NONE, NONE}},
      // A member of the wanted name anywhere else is not the one asked for.
      {R"({"x":{"id":"deep","s":{"token":"deeper"}},"token":"top"})", {NONE, NONE, NONE}},
      {R"([{"id":"in an array"}])", {NONE, NONE, NONE}},
      {R"("id")", {NONE, NONE, NONE}},
      // The last of repeated keys counts, and a repeated outer key replaces all it held.
      {R"({"id":"a","id":"b"})", {text("b"), NONE, NONE}},
      {R"({"id":"a","id":5.5})", {NONE, NONE, NONE}},
      {R"({"s":{"token":"t","n":1},"s":{"n":2}})", {NONE, NONE, integer(2)}},
      {R"({"s":{"token":"t"},"s":"flat"})", {NONE, NONE, NONE}},
      {R"({"s":{"token":"t","token":{}}})", {NONE, NONE, NONE}},
      // Unwanted values of any size or depth are passed over.
      {R"({"big":[[[{"id":"no"}]]],"id":"yes","s":{"other":{"token":"no"},"token":"ok"}})",
       {text("yes"), text("ok"), NONE}},
  };
  for (const auto& c : cases) {
    const auto values = read_answer_members(c.body, paths);
    ASSERT_TRUE(values.ok()) << c.body << ": " << values.error();
    EXPECT_EQ(*values, c.expected) << c.body;
  }
}

}  // namespace
}  // namespace ember
