// The latency proxy the network benchmarks time downloads through: it must really
// delay what passes (a lower bound on a round trip, a check of the tool and not of
// anyone's speed), pass every byte unchanged both ways, half-closes included, and
// carry TLS and HTTP/2 to the test nginx untouched.

#include "latency_proxy.h"
#include "byte_pattern.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "certificates.h"
#include "child_process.h"
#include "nginx_process.h"
#include "temp_dir.h"

namespace ember::test {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

int connect_to(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

bool send_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t sent = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (sent <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(sent));
  }
  return true;
}

std::string receive_exactly(int fd, std::size_t count) {
  std::string bytes(count, '\0');
  std::size_t got = 0;
  while (got < count) {
    const ssize_t n = ::recv(fd, bytes.data() + got, count - got, 0);
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  bytes.resize(got);
  return bytes;
}

std::string receive_to_end(int fd) {
  std::string bytes;
  char buffer[65536];
  ssize_t n = 0;
  while ((n = ::recv(fd, buffer, sizeof buffer, 0)) > 0)
    bytes.append(buffer, static_cast<std::size_t>(n));
  return bytes;
}

// An upstream that sends back every byte as it comes and, once the client has
// half-closed, one more line with the count it received, then closes: that line can
// only arrive if the FIN went through while the way back stayed open.
class EchoServer {
 public:
  EchoServer() {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    // A socket that could not listen leaves the port 0, and the tests stop there.
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        ::listen(listener_, SOMAXCONN) == 0 &&
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) == 0)
      port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { serve(); });
  }
  ~EchoServer() {
    ::shutdown(listener_, SHUT_RDWR);
    thread_.join();
    for (std::thread& handler : handlers_) handler.join();
    ::close(listener_);
  }
  int port() const { return port_; }

 private:
  // One thread per connection, so that connections through the proxy run side by side.
  void serve() {
    while (true) {
      const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) return;
      handlers_.emplace_back([fd] { echo(fd); });
    }
  }
  static void echo(int fd) {
    std::size_t total = 0;
    char buffer[65536];
    ssize_t n = 0;
    while ((n = ::recv(fd, buffer, sizeof buffer, 0)) > 0) {
      total += static_cast<std::size_t>(n);
      if (!send_all(fd, std::string_view(buffer, static_cast<std::size_t>(n)))) break;
    }
    send_all(fd, "received " + std::to_string(total) + "\n");
    ::close(fd);
  }
  int listener_ = -1;
  int port_ = 0;
  std::thread thread_;
  std::vector<std::thread> handlers_;  // touched by `thread_` alone until it is joined
};

TEST(LatencyProxy, ARoundTripTakesAtLeastTheChosenTimeAndANewConnectionOneMore) {
  EchoServer echo;
  ASSERT_GT(echo.port(), 0);
  constexpr auto ROUND_TRIP = 80ms;
  LatencyProxy proxy(echo.port(), ROUND_TRIP);
  ASSERT_TRUE(proxy.started());

  const auto connecting = Clock::now();
  const int fd = connect_to(proxy.port());
  ASSERT_GE(fd, 0);
  ASSERT_TRUE(send_all(fd, "ping"));
  ASSERT_EQ(receive_exactly(fd, 4), "ping");
  // The handshake's round trip, then the exchange's own.
  EXPECT_GE(Clock::now() - connecting, 2 * ROUND_TRIP);

  for (int exchange = 0; exchange < 3; ++exchange) {
    const auto sending = Clock::now();
    ASSERT_TRUE(send_all(fd, "pong"));
    ASSERT_EQ(receive_exactly(fd, 4), "pong");
    EXPECT_GE(Clock::now() - sending, ROUND_TRIP) << "exchange " << exchange;
  }
  ::close(fd);
  EXPECT_EQ(proxy.connections_accepted(), 1u);
}

struct PassingCase {
  const char* name;
  std::chrono::milliseconds round_trip;
  std::size_t size;
};

void PrintTo(const PassingCase& c, std::ostream* out) { *out << c.name; }

class BytesPass : public testing::TestWithParam<PassingCase> {};

// More than the proxy reads at once and, at the larger size, more than one direction
// holds, so pieces, back-pressure and order all take part.
// Sends `sent`, half-closes, and reads to the end; what an echo through the proxy
// must give back is `sent` and the server's line about it.
testing::AssertionResult echoes_through(int port, const std::string& sent) {
  const int fd = connect_to(port);
  if (fd < 0) return testing::AssertionFailure() << "no connection";
  std::thread writer([&] {
    send_all(fd, sent);
    ::shutdown(fd, SHUT_WR);
  });
  const std::string received = receive_to_end(fd);
  writer.join();
  ::close(fd);
  const std::string expected = sent + "received " + std::to_string(sent.size()) + "\n";
  if (received == expected) return testing::AssertionSuccess();
  std::size_t first_difference = 0;
  while (first_difference < std::min(received.size(), expected.size()) &&
         received[first_difference] == expected[first_difference])
    ++first_difference;
  return testing::AssertionFailure()
         << "received " << received.size() << " bytes for " << expected.size()
         << ", first difference at " << first_difference;
}

TEST_P(BytesPass, UnchangedBothWaysAndTheAnswerAfterAHalfCloseArrives) {
  EchoServer echo;
  ASSERT_GT(echo.port(), 0);
  LatencyProxy proxy(echo.port(), GetParam().round_trip);
  ASSERT_TRUE(proxy.started());
  EXPECT_TRUE(echoes_through(proxy.port(), patterned(GetParam().size, 11)));
}

INSTANTIATE_TEST_SUITE_P(Sizes, BytesPass,
                         testing::Values(PassingCase{"NoDelaySmall", 0ms, 5},
                                         PassingCase{"NoDelayLarge", 0ms, 24 << 20},
                                         PassingCase{"DelayedLarge", 40ms, 24 << 20}),
                         [](const testing::TestParamInfo<PassingCase>& param_info) {
                           return param_info.param.name;
                         });

// Many connections at once, each with its own bytes: none may get another's.
TEST(LatencyProxy, ConnectionsSideBySideKeepTheirOwnBytes) {
  EchoServer echo;
  ASSERT_GT(echo.port(), 0);
  LatencyProxy proxy(echo.port(), 20ms);
  ASSERT_TRUE(proxy.started());
  constexpr int CONNECTIONS = 24;
  std::vector<testing::AssertionResult> results(CONNECTIONS, testing::AssertionSuccess());
  std::vector<std::thread> clients;
  for (int i = 0; i < CONNECTIONS; ++i)
    clients.emplace_back([&, i] {
      results[i] = echoes_through(proxy.port(), patterned(100'000 + 997 * i, 100 + i));
    });
  for (std::thread& client : clients) client.join();
  for (int i = 0; i < CONNECTIONS; ++i) EXPECT_TRUE(results[i]) << "connection " << i;
  EXPECT_EQ(proxy.connections_accepted(), static_cast<std::uint64_t>(CONNECTIONS));
}

TEST(LatencyProxy, AClosedUpstreamClosesTheClientsConnection) {
  int port = 0;
  {
    EchoServer gone;  // a port that was just free and has nobody listening now
    port = gone.port();
  }
  LatencyProxy proxy(port, 0ms);
  ASSERT_TRUE(proxy.started());
  const int fd = connect_to(proxy.port());
  ASSERT_GE(fd, 0);
  EXPECT_EQ(receive_to_end(fd), "");
  ::close(fd);
}

struct NginxCase {
  const char* name;
  bool tls;
  bool http2;
  const char* curl_version;  // what curl reports having spoken
  const char* logged;        // nginx's $server_protocol
};

void PrintTo(const NginxCase& c, std::ostream* out) { *out << c.name; }

class NginxThroughProxy : public testing::TestWithParam<NginxCase> {};

// The benchmarks' servers: nginx over TLS, with and without HTTP/2, and plain, each
// reached through the proxy by curl trusting the tests' own authority.
TEST_P(NginxThroughProxy, ServesTheFileInTheProtocolAsked) {
  const NginxCase& c = GetParam();
  TempDir dir;
  const std::string body = patterned(300'000, 5);
  write_file(dir / "site" / "client" / "files" / "a.bin", body);
  CertificateAuthority authority("Latency proxy test authority");
  write_file(dir / "authority.pem", authority.certificate_pem());
  NginxOptions options;
  if (c.tls) options.tls = authority.issue_server();
  options.http2 = c.http2;
  NginxProcess nginx(dir / "nginx", dir / "site", "127.0.0.1:9", options);
  ASSERT_TRUE(nginx.started()) << nginx.error_log();
  EXPECT_EQ(nginx.url().starts_with("https://"), c.tls);
  LatencyProxy proxy(nginx.port(), 10ms);
  ASSERT_TRUE(proxy.started());

  ChildProcess curl(
      {EMBERFALLOW_CURL_PROGRAM, "--silent", "--fail", "--http2", "--cacert",
       (dir / "authority.pem").string(), "--write-out", "%{http_version}\n", "--output",
       (dir / "fetched.bin").string(), proxy.url(c.tls) + "/client/files/a.bin"},
      base_environment(), dir / "curl.log");
  ASSERT_TRUE(curl.started());
  const auto version = curl.read_line();
  ASSERT_EQ(curl.wait(), 0) << read_file(dir / "curl.log");
  EXPECT_EQ(version.value_or(""), c.curl_version);
  EXPECT_EQ(read_file(dir / "fetched.bin"), body);
  EXPECT_NE(nginx.access_log().find(std::string("/client/files/a.bin 200 - 300000 ") + c.logged),
            std::string::npos)
      << nginx.access_log();
}

INSTANTIATE_TEST_SUITE_P(Protocols, NginxThroughProxy,
                         testing::Values(NginxCase{"TlsWithHttp2", true, true, "2", "HTTP/2.0"},
                                         NginxCase{"TlsHttp11Only", true, false, "1.1", "HTTP/1.1"},
                                         NginxCase{"PlainHttp11", false, true, "1.1", "HTTP/1.1"}),
                         [](const testing::TestParamInfo<NginxCase>& param_info) {
                           return param_info.param.name;
                         });

}  // namespace
}  // namespace ember::test
