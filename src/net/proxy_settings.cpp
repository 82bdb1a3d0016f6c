/*
 * Chooses the proxy from a lookup of environment names. The six proxy variables are tried in a
 * fixed order, and the first one whose value curl's URL parser accepts, with a host and one of the
 * six known proxy schemes, wins. A variable that is set but does not parse is passed over, so the
 * next name in the order can still supply the proxy. The bypass list is copied as written from
 * NO_PROXY, else no_proxy. proxy_settings_from_environment runs the same choice over the process
 * environment.
 */
#include "net/proxy_settings.h"

#include <curl/curl.h>

#include <array>
#include <memory>
#include <string_view>

#include "net/curl_global.h"

namespace ember {

namespace {

struct UrlDeleter {
  void operator()(CURLU* url) const { curl_url_cleanup(url); }
};

struct CurlTextDeleter {
  void operator()(char* text) const { curl_free(text); }
};

bool parses_as_proxy_url(const std::string& value) {
  ensure_curl_ready();
  std::unique_ptr<CURLU, UrlDeleter> url(curl_url());
  if (!url) return false;
  // "proxy:3128" without a scheme means http, as every proxy-aware tool reads it.
  if (curl_url_set(url.get(), CURLUPART_URL, value.c_str(),
                   CURLU_GUESS_SCHEME | CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK)
    return false;
  char* raw = nullptr;
  if (curl_url_get(url.get(), CURLUPART_SCHEME, &raw, 0) != CURLUE_OK) return false;
  const std::unique_ptr<char, CurlTextDeleter> scheme(raw);
  // Cleared so that a failed host query cannot leave the scheme's pointer in raw, which would hand
  // it to a second owner.
  raw = nullptr;
  if (curl_url_get(url.get(), CURLUPART_HOST, &raw, 0) != CURLUE_OK) return false;
  const std::unique_ptr<char, CurlTextDeleter> host(raw);
  if (!host || *host == '\0') return false;
  constexpr std::array<std::string_view, 6> SCHEMES = {"http",    "https",  "socks4",
                                                       "socks4a", "socks5", "socks5h"};
  for (auto known : SCHEMES)
    if (known == scheme.get()) return true;
  return false;
}

}  // namespace

ProxySettings proxy_settings(const EnvironmentLookup& lookup) {
  ProxySettings settings;
  for (const char* name :
       {"ALL_PROXY", "all_proxy", "HTTPS_PROXY", "https_proxy", "HTTP_PROXY", "http_proxy"}) {
    const auto value = lookup(name);
    if (value && parses_as_proxy_url(*value)) {
      settings.proxy = *value;
      break;
    }
  }
  // Read whether or not a proxy was found.
  if (auto hosts = lookup("NO_PROXY"))
    settings.no_proxy = *hosts;
  else if (auto lower = lookup("no_proxy"))
    settings.no_proxy = *lower;
  return settings;
}

ProxySettings proxy_settings_from_environment() { return proxy_settings(process_environment); }

}  // namespace ember
