#pragma once
// nginx as a real child process on 127.0.0.1, with its own configuration, logs and
// temporary folders inside one folder: nothing of the system's nginx setup is read or
// written. The download benchmarks serve their files through it as well.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "certificates.h"
#include "child_process.h"

namespace ember::test {

// How the server speaks. The defaults are plain HTTP/1.1, as the first callers had it.
struct NginxOptions {
  // Present: the listen socket speaks TLS with this certificate and key (PEM text, as
  // CertificateAuthority::issue_server makes them), and url() says https.
  std::optional<ServerCredentials> tls;
  // With `tls`: HTTP/2 offered through ALPN beside HTTP/1.1 ("listen ... ssl http2").
  // False keeps the server on HTTP/1.1. Plain http always stays on HTTP/1.1: nginx's
  // cleartext HTTP/2 only takes clients that start in HTTP/2, which no HTTP/1.1
  // client does.
  bool http2 = true;
  // Requests one connection may carry before nginx closes it. nginx's own 1000 would
  // cut a large install's connections every thousand files.
  int keepalive_requests = 100'000;
  // Streams one HTTP/2 connection may have open at once; absent: nginx's default (128).
  std::optional<int> http2_max_concurrent_streams;
};

class NginxProcess {
 public:
  // Serves `site_root` (static files under /client/) and passes /api/ to
  // `api_upstream` ("127.0.0.1:PORT"). started() tells whether it answers.
  NginxProcess(const std::filesystem::path& work_dir, const std::filesystem::path& site_root,
               const std::string& api_upstream, const NginxOptions& options = {});
  ~NginxProcess();

  bool started() const { return port_ > 0; }
  int port() const { return port_; }
  // "https://127.0.0.1:PORT" with TLS, else "http://127.0.0.1:PORT".
  std::string url() const;
  // One line per request: "METHOD URI STATUS RANGE BYTES PROTOCOL" (RANGE is "-" when
  // absent; PROTOCOL is "HTTP/1.1" or "HTTP/2.0").
  std::string access_log() const;
  std::string error_log() const;

 private:
  bool start_on(int port, const std::filesystem::path& site_root, const std::string& upstream);
  bool answers(int port) const;
  std::filesystem::path dir_;
  NginxOptions options_;
  std::unique_ptr<ChildProcess> process_;
  int port_ = 0;
};

}  // namespace ember::test
