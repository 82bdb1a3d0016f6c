/*
 * Tests how proxy_settings picks a proxy and an exemption list from environment variables read
 * through a lookup function. It also tests that a client made by make_client sends requests
 * through that proxy unless NO_PROXY exempts the target. The first test feeds a map instead of the
 * real environment; the second sets real variables and uses a loopback server as the proxy.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>

#include "env_guard.h"
#include "loopback_server.h"
#include "net/api_client.h"
#include "net/proxy_settings.h"

namespace ember {
namespace {

using Variables = std::map<std::string, std::string>;

// Missing names give nullopt, the same answer an unset variable gives, so each case decides the
// whole environment the lookup can see.
ProxySettings settings_for(const Variables& variables) {
  return proxy_settings([&](const char* name) -> std::optional<std::string> {
    const auto found = variables.find(name);
    if (found == variables.end()) return std::nullopt;
    return found->second;
  });
}

// The cases fix the order: ALL_PROXY, all_proxy, HTTPS_PROXY, https_proxy, then http_proxy. Empty
// values, an unparseable URL and an ftp scheme are passed over, while a bare host:port is
// accepted. For exemptions, NO_PROXY wins over no_proxy.
TEST(ProxySettings, TakesTheFirstUsableVariableInOrder) {
  struct Case {
    const char* what;
    Variables variables;
    ProxySettings expected;
  };
  const Case cases[] = {
      {"nothing set", {}, {"", ""}},
      {"ALL_PROXY first",
       {{"ALL_PROXY", "socks5h://a:1080"},
        {"HTTPS_PROXY", "http://b:1"},
        {"http_proxy", "http://c:1"}},
       {"socks5h://a:1080", ""}},
      {"upper case before lower case",
       {{"HTTPS_PROXY", "http://upper:1"}, {"https_proxy", "http://lower:1"}},
       {"http://upper:1", ""}},
      {"https before http",
       {{"http_proxy", "http://plain:1"}, {"https_proxy", "http://tls:1"}},
       {"http://tls:1", ""}},
      {"empty and unparseable values are skipped",
       {{"ALL_PROXY", ""},
        {"all_proxy", "http://[broken"},
        {"HTTPS_PROXY", "ftp://files:21"},
        {"http_proxy", "proxy.example:3128"}},
       {"proxy.example:3128", ""}},
      {"NO_PROXY before no_proxy",
       {{"http_proxy", "http://p:1"}, {"NO_PROXY", "a.example,b"}, {"no_proxy", "c"}},
       {"http://p:1", "a.example,b"}},
      {"no_proxy alone", {{"no_proxy", "localhost"}}, {"", "localhost"}},
  };
  for (const auto& c : cases) EXPECT_EQ(settings_for(c.variables), c.expected) << c.what;
}

TEST(ProxySettings, RequestsGoThroughTheProxyUnlessTheHostIsExempt) {
  test::LoopbackServer proxy;
  std::string asked_for;
  proxy.http().Get(R"(.*)", [&](const httplib::Request& request, httplib::Response& response) {
    // The proxy sees the absolute target (target URL plus path), which shows that the client spoke
    // to it as a proxy.
    asked_for = request.target;
    response.set_content("via proxy", "text/plain");
  });
  proxy.start();
  const std::string target = test::unreachable_url();

  test::EnvGuard environment;
  // Every other proxy variable is cleared so that http_proxy is the only candidate left.
  for (const char* name : {"ALL_PROXY", "all_proxy", "HTTPS_PROXY", "https_proxy", "HTTP_PROXY",
                           "NO_PROXY", "no_proxy"})
    environment.unset(name);
  environment.set("http_proxy", proxy.url());

  // The target itself is unreachable, so success here can only come through the proxy.
  const auto proxied = get_text(make_client(target), "/api/status");
  ASSERT_TRUE(proxied.ok()) << proxied.error();
  EXPECT_EQ(proxied->body, "via proxy");
  EXPECT_EQ(asked_for, target + "/api/status");

  environment.set("NO_PROXY", "127.0.0.1");
  EXPECT_FALSE(get_text(make_client(target), "/api/status").ok());
}

}  // namespace
}  // namespace ember
