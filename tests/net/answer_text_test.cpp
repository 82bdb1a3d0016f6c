#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "net/api_client.h"
#include "net/bounded_json.h"

namespace ember {
namespace {

TEST(ErrorFromResponse, UsesTheServersErrorTextOnlyWhenItIsAString) {
  struct Case {
    std::uint16_t status;
    std::string body;
    std::string message;
  };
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

TEST(BoundedJson, RefusesDeepNestingAndReportsTheReadersMessage) {
  EXPECT_TRUE(parse_bounded_json(std::string(64, '[') + std::string(64, ']')).ok());
  const auto deep = parse_bounded_json(std::string(65, '[') + std::string(65, ']'));
  ASSERT_FALSE(deep.ok());
  EXPECT_THAT(deep.error(), ::testing::HasSubstr("nested more than 64 levels"));
  const auto broken = parse_bounded_json("{\"a\":");
  ASSERT_FALSE(broken.ok());
  EXPECT_THAT(broken.error(), ::testing::StartsWith("[json.exception.parse_error.101]"));
  EXPECT_THAT(broken.error(), ::testing::HasSubstr("line 1, column 6"));
}

}  // namespace
}  // namespace ember
