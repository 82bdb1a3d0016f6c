#pragma once
// A TCP proxy on 127.0.0.1 that makes loopback look like a distant network: every
// piece read on one side reaches the other side half a round trip later (order kept),
// and a new connection passes nothing for one round trip, as TCP's handshake would
// cost. It does not limit bandwidth: with no delay it moves bytes at loopback speed.
// Used by the benchmarks that time downloads at a player's round-trip time, where the
// kernel offers no way to delay loopback traffic.

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>

namespace ember::test {

class LatencyProxy {
 public:
  // Listens on a free port of 127.0.0.1 and passes every connection on to
  // 127.0.0.1:`upstream_port`. started() tells whether the listening socket is up.
  LatencyProxy(int upstream_port, std::chrono::microseconds round_trip);
  // Stops the loop and closes every connection still open.
  ~LatencyProxy();
  LatencyProxy(const LatencyProxy&) = delete;
  LatencyProxy& operator=(const LatencyProxy&) = delete;

  bool started() const { return port_ > 0; }
  int port() const { return port_; }
  // "http://127.0.0.1:PORT", or https when `tls` (the proxy passes TLS through as is).
  std::string url(bool tls = false) const;
  // Connections accepted so far: how many a client opened through the proxy.
  std::uint64_t connections_accepted() const;

 private:
  class Loop;
  std::unique_ptr<Loop> loop_;
  std::thread thread_;
  int port_ = 0;
};

}  // namespace ember::test
