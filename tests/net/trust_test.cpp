#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "loopback_server.h"
#include "net/api_client.h"
#include "net/trust_anchors.h"
#include "net_fixtures.h"
#include "temp_dir.h"

namespace ember {
namespace {

using test::LoopbackServer;
using ::testing::EndsWith;
using ::testing::StartsWith;

TEST(TrustAnchorChoice, OnlyHttpsIpLiteralHostsUseTheOwnAuthority) {
  struct Case {
    const char* base;
    bool own_authority;
  };
  const Case cases[] = {
      {"https://127.0.0.1", true},
      {"https://203.0.113.7:8443/", true},
      {"https://0.0.0.0", true},
      {"https://255.255.255.255/x", true},
      {"https://https://10.1.2.3", true},  // every leading scheme is skipped
      {"https://[::1]:8443", true},
      {"https://[2001:db8::5]", true},
      {"https://256.1.1.1", false},
      {"https://01.2.3.4", false},   // leading zero
      {"https://1.2.3", false},      // three parts
      {"https://1.2.3.4.5", false},  // five parts
      {"https://1.2.3.4a", false},
      {"https://1..3.4", false},
      {"https://[not-an-address]", false},
      {"https://[::1", false},
      {"https://localhost:8443", false},
      {"https://play.example.org", false},
      {"http://127.0.0.1:8080", false},  // plain http: public roots
      {"HTTPS://127.0.0.1", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(uses_private_authority(c.base), c.own_authority) << c.base;
}

TEST(TrustAnchorChoice, OnlyCertificateBlocksEnterTheStore) {
  const std::string cert_a = "-----BEGIN CERTIFICATE-----\nAAAA\n-----END CERTIFICATE-----";
  const std::string cert_b = "-----BEGIN CERTIFICATE-----\nBBBB\n-----END CERTIFICATE-----";
  const std::string key = "-----BEGIN PRIVATE KEY-----\nKKKK\n-----END PRIVATE KEY-----\n";
  const std::string pem =
      "comment\n" + cert_a + "\n" + key + cert_b + "\n-----BEGIN CERTIFICATE-----\ncut";
  EXPECT_EQ(certificate_blocks(pem), cert_a + "\n" + cert_b + "\n");
  EXPECT_EQ(certificate_blocks(key), "");
}

TEST(TrustAnchorChoice, BuiltInAnchorsAreTheShippedFiles) {
  const auto own = test::read_file(EMBER_SOURCE_DIR "/src/net/private_authority.pem");
  ASSERT_FALSE(own.empty());
  EXPECT_EQ(built_in_private_authority(), own);
  const std::string roots = certificate_blocks(built_in_public_roots());
  std::size_t count = 0;
  for (std::size_t at = 0; (at = roots.find("BEGIN CERTIFICATE", at)) != std::string::npos; ++at)
    ++count;
  EXPECT_GT(count, 50u) << "the public root list looks truncated";
  EXPECT_EQ(roots.find("Emberfallow"), std::string::npos);
}

enum class Issuer { Own, PublicRoot };
enum class BaseHost { IpLiteral, Name };

struct TlsCase {
  const char* name;
  BaseHost host;
  Issuer issuer;
  bool accepted;
};

void PrintTo(const TlsCase& c, std::ostream* out) { *out << c.name; }

class TlsTrust : public ::testing::TestWithParam<TlsCase> {};

TEST_P(TlsTrust, AcceptsOnlyTheAuthorityForItsKindOfHost) {
  const TlsCase& c = GetParam();
  test::TestAuthorities authorities;
  const auto& issuer = c.issuer == Issuer::Own ? authorities.own : authorities.public_root;
  LoopbackServer server(issuer.issue_server({"localhost"}, {"127.0.0.1"}));
  server.http().Get("/api/status", [](const httplib::Request&, httplib::Response& response) {
    response.set_content("{}", "application/json");
  });
  server.start();

  const std::string base = c.host == BaseHost::IpLiteral ? server.url() : server.localhost_url();
  const auto client = make_client(base, authorities.options());
  const auto answer = get_text(client, "/api/status");
  if (c.accepted) {
    ASSERT_TRUE(answer.ok()) << answer.error();
    EXPECT_EQ(answer->status, 200);
    EXPECT_EQ(answer->body, "{}");
  } else {
    ASSERT_FALSE(answer.ok());
    EXPECT_THAT(answer.error(), StartsWith("Cannot reach the server ("));
    EXPECT_THAT(answer.error(), EndsWith(test::NO_ANSWER_END));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TlsTrust,
    ::testing::Values(TlsCase{"IpLiteralOwnAuthority", BaseHost::IpLiteral, Issuer::Own, true},
                      TlsCase{"IpLiteralOtherAuthority", BaseHost::IpLiteral, Issuer::PublicRoot,
                              false},
                      TlsCase{"NamePublicRoot", BaseHost::Name, Issuer::PublicRoot, true},
                      TlsCase{"NameOwnAuthority", BaseHost::Name, Issuer::Own, false}),
    [](const auto& test_case) { return std::string(test_case.param.name); });

TEST(TlsTrustBuiltIn, ATestAuthorityIsNotTrustedByDefault) {
  test::TestAuthorities authorities;
  LoopbackServer server(authorities.public_root.issue_server());
  server.http().Get("/api/status", [](const httplib::Request&, httplib::Response& response) {
    response.set_content("{}", "application/json");
  });
  server.start();
  EXPECT_FALSE(get_text(make_client(server.url()), "/api/status").ok());
  EXPECT_FALSE(get_text(make_client(server.localhost_url()), "/api/status").ok());
}

TEST(PlainHttp, LocalhostBaseSpeaksHttpWithoutTls) {
  LoopbackServer server;
  server.http().Get("/api/status", [](const httplib::Request&, httplib::Response& response) {
    response.set_content(R"({"registration_open":true})", "application/json");
  });
  server.start();
  const auto answer = get_text(make_client(server.localhost_url()), "/api/status");
  ASSERT_TRUE(answer.ok()) << answer.error();
  EXPECT_EQ(answer->body, R"({"registration_open":true})");
}

}  // namespace
}  // namespace ember
