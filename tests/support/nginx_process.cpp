#include "nginx_process.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <httplib.h>

#include <thread>

#include "eventually.h"
#include "temp_dir.h"

namespace ember::test {
namespace {

// A port nobody listens on right now. nginx takes its port from the configuration,
// so the port is chosen here and a start that loses the race is tried again.
int unused_loopback_port() {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return 0;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  int port = 0;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
    port = ntohs(address.sin_port);
  }
  ::close(fd);
  return port;
}

std::string listen_line(int port, const NginxOptions& options) {
  std::string line = "    listen 127.0.0.1:" + std::to_string(port);
  if (options.tls) line += options.http2 ? " ssl http2" : " ssl";
  return line + ";\n";
}

std::string tls_lines(const std::filesystem::path& dir, const NginxOptions& options) {
  if (!options.tls) return "";
  return "    ssl_certificate " + (dir / "server.crt").string() +
         ";\n"
         "    ssl_certificate_key " +
         (dir / "server.key").string() +
         ";\n"
         "    ssl_protocols TLSv1.2 TLSv1.3;\n";
}

std::string configuration(const std::filesystem::path& dir, int port,
                          const std::filesystem::path& site_root, const std::string& upstream,
                          const NginxOptions& options) {
  std::string d = dir.string();
  std::string streams;
  if (options.http2_max_concurrent_streams)
    streams = "  http2_max_concurrent_streams " +
              std::to_string(*options.http2_max_concurrent_streams) + ";\n";
  return "daemon off;\n"
         "master_process off;\n"
         "worker_processes 1;\n"
         "pid " +
         d +
         "/nginx.pid;\n"
         "error_log " +
         d +
         "/error.log info;\n"
         // A benchmark's reference tool may hold a hundred connections through a proxy
         // that holds as many again.
         "events { worker_connections 1024; }\n"
         "http {\n"
         "  log_format ranges '$request_method $request_uri $status $http_range "
         "$body_bytes_sent $server_protocol';\n"
         "  access_log " +
         d +
         "/access.log ranges;\n"
         "  client_body_temp_path " +
         d +
         "/temp/body;\n"
         "  proxy_temp_path " +
         d +
         "/temp/proxy;\n"
         "  fastcgi_temp_path " +
         d +
         "/temp/fastcgi;\n"
         "  uwsgi_temp_path " +
         d +
         "/temp/uwsgi;\n"
         "  scgi_temp_path " +
         d +
         "/temp/scgi;\n"
         "  types { application/json json; }\n"
         "  default_type application/octet-stream;\n"
         // As Debian's stock nginx.conf serves files: straight from the page cache.
         "  sendfile on;\n"
         "  tcp_nopush on;\n"
         "  keepalive_requests " +
         std::to_string(options.keepalive_requests) + ";\n" + streams + "  server {\n" +
         listen_line(port, options) + tls_lines(dir, options) + "    root " + site_root.string() +
         ";\n"
         "    location /client/ { }\n"
         "    location /api/ { proxy_pass http://" +
         upstream +
         "; }\n"
         "  }\n"
         "}\n";
}

}  // namespace

NginxProcess::NginxProcess(const std::filesystem::path& work_dir,
                           const std::filesystem::path& site_root, const std::string& upstream,
                           const NginxOptions& options)
    : dir_(work_dir), options_(options) {
  std::filesystem::create_directories(dir_ / "temp");
  if (options_.tls) {
    write_file(dir_ / "server.crt", options_.tls->certificate_pem);
    write_file(dir_ / "server.key", options_.tls->private_key_pem);
    std::filesystem::permissions(dir_ / "server.key", std::filesystem::perms::owner_read |
                                                          std::filesystem::perms::owner_write);
  }
  for (int attempt = 0; attempt < 5 && port_ == 0; ++attempt) {
    int port = unused_loopback_port();
    if (port > 0 && start_on(port, site_root, upstream)) port_ = port;
  }
}

bool NginxProcess::start_on(int port, const std::filesystem::path& site_root,
                            const std::string& upstream) {
  write_file(dir_ / "nginx.conf", configuration(dir_, port, site_root, upstream, options_));
  process_ = std::make_unique<ChildProcess>(
      std::vector<std::string>{EMBERFALLOW_NGINX_PROGRAM, "-p", dir_.string(), "-e",
                               (dir_ / "error.log").string(), "-c", (dir_ / "nginx.conf").string()},
      std::vector<std::string>{}, dir_ / "stderr.log");
  if (!process_->started()) return false;
  // nginx says nothing when it is ready; ask until it answers, a bounded number of
  // times. A start that failed (port taken) ends the process and is seen here.
  bool answered = false;
  test::eventually(std::chrono::seconds(5), [&] {
    answered = answers(port);
    return answered || process_->exited();
  });
  if (answered) return true;
  process_->stop();
  return false;
}

// Any answer at all: this only asks whether the server is up, so the probe trusts
// whatever certificate it is shown.
bool NginxProcess::answers(int port) const {
  if (!options_.tls) {
    httplib::Client client("127.0.0.1", port);
    return static_cast<bool>(client.Get("/client/"));
  }
  httplib::SSLClient client("127.0.0.1", port);
  client.enable_server_certificate_verification(false);
  return static_cast<bool>(client.Get("/client/"));
}

std::string NginxProcess::url() const {
  return (options_.tls ? "https://127.0.0.1:" : "http://127.0.0.1:") + std::to_string(port_);
}

NginxProcess::~NginxProcess() {
  if (process_) process_->stop();
}

std::string NginxProcess::access_log() const { return read_file(dir_ / "access.log"); }
std::string NginxProcess::error_log() const { return read_file(dir_ / "error.log"); }

}  // namespace ember::test
