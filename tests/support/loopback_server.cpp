#include "loopback_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/bio.h>
#include <openssl/pem.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

namespace ember::test {

namespace {

// A client that hangs up mid-answer must not kill the test process when the server
// writes to the closed TLS socket.
void ignore_sigpipe() {
  static const bool ignored = [] {
    signal(SIGPIPE, SIG_IGN);
    return true;
  }();
  (void)ignored;
}

std::unique_ptr<httplib::Server> tls_server(const ServerCredentials& credentials) {
  struct BioFree {
    void operator()(BIO* bio) const { BIO_free(bio); }
  };
  struct X509Free {
    void operator()(X509* cert) const { X509_free(cert); }
  };
  struct PkeyFree {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
  };
  std::unique_ptr<BIO, BioFree> cert_bio(BIO_new_mem_buf(
      credentials.certificate_pem.data(), static_cast<int>(credentials.certificate_pem.size())));
  std::unique_ptr<BIO, BioFree> key_bio(BIO_new_mem_buf(
      credentials.private_key_pem.data(), static_cast<int>(credentials.private_key_pem.size())));
  std::unique_ptr<X509, X509Free> cert(
      PEM_read_bio_X509(cert_bio.get(), nullptr, nullptr, nullptr));
  std::unique_ptr<EVP_PKEY, PkeyFree> key(
      PEM_read_bio_PrivateKey(key_bio.get(), nullptr, nullptr, nullptr));
  if (!cert || !key) throw std::runtime_error("cannot read the test certificate");
  // The server's context takes its own references to both.
  auto server = std::make_unique<httplib::SSLServer>(cert.get(), key.get());
  if (!server->is_valid()) throw std::runtime_error("cannot set up the TLS server");
  return server;
}

}  // namespace

LoopbackServer::LoopbackServer() : server_(std::make_unique<httplib::Server>()) { bind(); }

LoopbackServer::LoopbackServer(std::unique_ptr<httplib::Server> server)
    : server_(std::move(server)), tls_(true) {
  bind();
}

LoopbackServer::LoopbackServer(const ServerCredentials& credentials)
    : server_(tls_server(credentials)), tls_(true) {
  bind();
}

LoopbackServer::~LoopbackServer() { stop(); }

void LoopbackServer::bind() {
  ignore_sigpipe();
  // Idle keep-alive connections hold a worker; keep stop() from waiting long on them.
  server_->set_keep_alive_timeout(1);
  port_ = server_->bind_to_any_port("127.0.0.1");
  if (port_ <= 0) throw std::runtime_error("cannot bind a loopback port");
}

std::string LoopbackServer::url() const {
  return std::string(tls_ ? "https" : "http") + "://127.0.0.1:" + std::to_string(port_);
}

std::string LoopbackServer::localhost_url() const {
  return std::string(tls_ ? "https" : "http") + "://localhost:" + std::to_string(port_);
}

void LoopbackServer::start() {
  thread_ = std::thread([this] { server_->listen_after_bind(); });
  // This cpp-httplib has no readiness wait; the socket is already bound, so
  // connections queue until the loop runs. Wait for it anyway so stop() is clean.
  while (!server_->is_running()) std::this_thread::yield();
}

void LoopbackServer::stop() {
  if (thread_.joinable()) {
    server_->stop();
    thread_.join();
  }
}

int closed_loopback_port() {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) throw std::runtime_error("cannot open a socket");
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = 0;
  socklen_t length = sizeof address;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    close(fd);
    throw std::runtime_error("cannot bind a loopback port");
  }
  close(fd);
  return ntohs(address.sin_port);
}

std::string unreachable_url() {
  return "http://127.0.0.1:" + std::to_string(closed_loopback_port());
}

}  // namespace ember::test
