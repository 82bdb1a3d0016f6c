#pragma once
// nginx serving a site over TLS with the tests' own authority, as a player's launcher
// meets a real server, behind a proxy without delay that counts the connections the
// launcher opens; and its access log read back line by line. Shared by the tests that
// download many files and that patch one through it, over HTTP/2 and HTTP/1.1 only.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "certificates.h"
#include "latency_proxy.h"
#include "net/api_client.h"
#include "nginx_process.h"

namespace ember::test {

struct ProtocolCase {
  const char* name;
  bool http2;
  const char* protocol;  // as nginx logs it
  std::uint64_t most_connections;
};

inline auto both_protocols() {
  return testing::Values(ProtocolCase{"Http2", true, "HTTP/2.0", 1},
                         ProtocolCase{"Http11", false, "HTTP/1.1", 6});
}

inline std::string protocol_name(const testing::TestParamInfo<ProtocolCase>& param_info) {
  return param_info.param.name;
}

class TlsNginx {
 public:
  // Serves `site` (its client/ folder as /client/); state under `work`.
  TlsNginx(const std::filesystem::path& work, const std::filesystem::path& site, bool http2)
      : authority_("Emberfallow test authority"),
        nginx_(work, site, "127.0.0.1:9", options(authority_, http2)),
        counter_(nginx_.port(), std::chrono::microseconds(0)) {}

  bool started() const { return nginx_.started() && counter_.started(); }
  const NginxProcess& nginx() const { return nginx_; }
  std::uint64_t connections() const { return counter_.connections_accepted(); }

  // A client that trusts the tests' authority and goes through the counting proxy.
  ApiClient client() const {
    ClientOptions client_options;
    client_options.anchors = TrustAnchors{authority_.certificate_pem(), ""};
    return make_client(counter_.url(true), client_options);
  }

 private:
  static NginxOptions options(CertificateAuthority& authority, bool http2) {
    NginxOptions options;
    options.tls = authority.issue_server();
    options.http2 = http2;
    return options;
  }

  CertificateAuthority authority_;
  NginxProcess nginx_;
  LatencyProxy counter_;
};

// One request of the access log, as the tests' nginx logs it.
struct LoggedRequest {
  std::string method, uri, status, range, bytes, protocol;
};

// The requests for the game's files, leaving out the helper's own check that nginx is up.
inline std::vector<LoggedRequest> file_requests(const std::string& access_log) {
  std::vector<LoggedRequest> requests;
  std::istringstream log(access_log);
  for (std::string line; std::getline(log, line);) {
    std::istringstream fields(line);
    LoggedRequest request;
    fields >> request.method >> request.uri >> request.status >> request.range >> request.bytes >>
        request.protocol;
    if (request.uri.rfind("/client/files/", 0) == 0) requests.push_back(std::move(request));
  }
  return requests;
}

}  // namespace ember::test
