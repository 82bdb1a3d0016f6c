#pragma once
// The proxy a client uses, read once from the environment when the client is built.
// Both values are handed to curl explicitly, so curl's own environment rules never
// decide anything.

#include <string>

#include "base/environment.h"

namespace ember {

struct ProxySettings {
  std::string proxy;     // empty: no proxy
  std::string no_proxy;  // comma-separated hosts that bypass the proxy
  bool operator==(const ProxySettings&) const = default;
};

// The first of ALL_PROXY, all_proxy, HTTPS_PROXY, https_proxy, HTTP_PROXY, http_proxy
// that is set and parses as a proxy URL; NO_PROXY, else no_proxy.
ProxySettings proxy_settings(const EnvironmentLookup& lookup);
ProxySettings proxy_settings_from_environment();

}  // namespace ember
