#include "latency_proxy.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <deque>
#include <queue>
#include <unordered_map>
#include <vector>

namespace ember::test {
namespace {

using Clock = std::chrono::steady_clock;

// Bytes one direction of one connection may hold on their way: when it is full the
// proxy stops reading that side, so the sender's own TCP window closes, as a real
// path's would. 8 MiB over half of a 100 ms round trip still carries 160 MiB/s per
// connection, so the proxy is not what limits a download.
constexpr std::size_t MAX_HELD = 8u << 20;
constexpr std::size_t READ_SIZE = 256u << 10;
// Reads per readiness event, so one busy connection does not starve the others.
constexpr int READS_PER_EVENT = 16;

void set_no_delay(int fd) {
  const int one = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

sockaddr_in loopback_address(int port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  return address;
}

// A close that the peer sees as a reset, for a connection whose other side broke.
void close_abruptly(int fd) {
  const linger reset{1, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
  ::close(fd);
}

struct Piece {
  Clock::time_point due;
  std::string bytes;
  std::size_t written = 0;
};

// Bytes read from one side, on their way to the other. With no delay to keep they go
// from socket to socket through a pipe (splice), never copied through the proxy's
// memory, so that the proxy keeps up with loopback; else they wait in `pieces`.
struct Direction {
  std::deque<Piece> pieces;
  int pipe[2] = {-1, -1};
  std::size_t held = 0;  // in `pieces` or in the pipe
  std::size_t limit = MAX_HELD;
  bool pipe_full = false;     // the pipe took no more: read again once it has moved some
  bool source_ended = false;  // the source sent its FIN; it passes at `end_due`
  Clock::time_point end_due{};
  bool end_passed = false;  // shutdown(SHUT_WR) done on the destination
  bool blocked = false;     // the destination's send buffer is full
};

// Side 0 is the client that connected to the proxy, side 1 the upstream server.
// directions[s] carries what side s sent towards side 1 - s.
struct Connection {
  int fds[2] = {-1, -1};
  std::uint32_t watched[2] = {0, 0};  // the epoll mask each fd is registered with
  bool upstream_connecting = true;
  Clock::time_point opens_at{};  // nothing passes before the handshake's round trip
  Direction directions[2];
};

struct Due {
  Clock::time_point at;
  std::uint64_t connection;
  int direction;
  bool operator>(const Due& other) const { return at > other.at; }
};

}  // namespace

class LatencyProxy::Loop {
 public:
  Loop(int upstream_port, std::chrono::microseconds round_trip)
      : upstream_port_(upstream_port),
        round_trip_(round_trip),
        one_way_(round_trip / 2),
        read_buffer_(READ_SIZE) {}

  ~Loop() {
    for (auto& [id, connection] : connections_) close_fds(connection, false);
    for (const int fd : {listener_, epoll_, wake_, timer_})
      if (fd >= 0) ::close(fd);
  }

  // The listening port, or 0 when a socket could not be made.
  int open() {
    epoll_ = ::epoll_create1(EPOLL_CLOEXEC);
    wake_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    timer_ = ::timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (epoll_ < 0 || wake_ < 0 || timer_ < 0 || listener_ < 0) return 0;
    sockaddr_in address = loopback_address(0);
    socklen_t length = sizeof address;
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener_, SOMAXCONN) != 0 ||
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
      return 0;
    const std::pair<int, std::uint64_t> watched[] = {
        {listener_, LISTENER}, {wake_, WAKE}, {timer_, TIMER}};
    for (const auto& [fd, tag] : watched) {
      epoll_event event{};
      event.events = EPOLLIN;
      event.data.u64 = tag;
      if (::epoll_ctl(epoll_, EPOLL_CTL_ADD, fd, &event) != 0) return 0;
    }
    return ntohs(address.sin_port);
  }

  void run() {
    std::vector<epoll_event> events(256);
    while (true) {
      pass_due_pieces();
      const int count = ::epoll_wait(epoll_, events.data(), static_cast<int>(events.size()), -1);
      if (count < 0 && errno != EINTR) return;
      for (int i = 0; i < count; ++i) {
        const std::uint64_t tag = events[i].data.u64;
        if (tag == WAKE) return;
        if (tag == TIMER) {
          std::uint64_t expirations = 0;
          [[maybe_unused]] const auto ignored = ::read(timer_, &expirations, sizeof expirations);
        } else if (tag == LISTENER) {
          accept_all();
        } else {
          on_ready((tag >> 1) - FIRST_CONNECTION, static_cast<int>(tag & 1), events[i].events);
        }
      }
    }
  }

  void stop() {
    const std::uint64_t one = 1;
    [[maybe_unused]] const auto ignored = ::write(wake_, &one, sizeof one);
  }

  std::uint64_t accepted() const { return accepted_.load(); }

 private:
  static constexpr std::uint64_t LISTENER = 0, WAKE = 1, TIMER = 2;
  static constexpr std::uint64_t FIRST_CONNECTION = 2;  // ids below are the tags above

  void accept_all() {
    while (true) {
      const int client = ::accept4(listener_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
      if (client < 0) {
        // One that went before it was taken leaves the others still to take.
        if (errno == ECONNABORTED || errno == EINTR) continue;
        return;  // EAGAIN: none left
      }
      accepted_.fetch_add(1);
      set_no_delay(client);
      const int upstream = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
      if (upstream < 0) {
        close_abruptly(client);
        continue;
      }
      set_no_delay(upstream);
      const sockaddr_in address = loopback_address(upstream_port_);
      const int connected =
          ::connect(upstream, reinterpret_cast<const sockaddr*>(&address), sizeof address);
      if (connected != 0 && errno != EINPROGRESS) {
        close_abruptly(client);
        ::close(upstream);
        continue;
      }
      const std::uint64_t id = next_id_++;
      Connection& connection = connections_[id];
      connection.fds[0] = client;
      connection.fds[1] = upstream;
      connection.upstream_connecting = connected != 0;
      connection.opens_at = Clock::now() + round_trip_;
      if (round_trip_.count() == 0)
        for (Direction& direction : connection.directions) open_pipe(direction);
      update_interest(id, connection);
    }
  }

  void on_ready(std::uint64_t id, int side, std::uint32_t events) {
    auto found = connections_.find(id);
    if (found == connections_.end()) return;
    Connection& connection = found->second;
    if (side == 1 && connection.upstream_connecting) {
      int error = 0;
      socklen_t length = sizeof error;
      ::getsockopt(connection.fds[1], SOL_SOCKET, SO_ERROR, &error, &length);
      if (error != 0) return drop(id);
      connection.upstream_connecting = false;
    }
    if (events & (EPOLLIN | EPOLLHUP | EPOLLERR)) {
      if (!read_side(id, connection, side)) return;
    }
    // The side that became writable takes what the other side sent.
    if (!pass(id, connection, 1 - side)) return;
    update_interest(id, connection);
  }

  // Reads what side `side` sent; false when the connection was dropped.
  bool read_side(std::uint64_t id, Connection& connection, int side) {
    Direction& direction = connection.directions[side];
    for (int reads = 0; reads < READS_PER_EVENT; ++reads) {
      if (direction.source_ended || direction.held >= MAX_HELD) return true;
      if (direction.held >= direction.limit || direction.pipe_full) return true;
      const std::size_t room = std::min(READ_SIZE, direction.limit - direction.held);
      const bool piped = direction.pipe[1] >= 0;
      const ssize_t got = piped ? ::splice(connection.fds[side], nullptr, direction.pipe[1],
                                           nullptr, room, SPLICE_F_NONBLOCK | SPLICE_F_MOVE)
                                : ::recv(connection.fds[side], read_buffer_.data(), room, 0);
      if (got < 0) {
        // A pipe counts its room in pages, not bytes: one that holds something and
        // takes no more waits to be emptied before the source is read again.
        if (errno == EAGAIN || errno == EWOULDBLOCK) {
          direction.pipe_full = piped && direction.held > 0;
          return true;
        }
        if (errno == EINTR) continue;
        drop(id);
        return false;
      }
      const Clock::time_point due = std::max(Clock::now(), connection.opens_at) + one_way_;
      if (got == 0) {
        direction.source_ended = true;
        direction.end_due = due;
      } else {
        if (!piped)
          direction.pieces.push_back(
              Piece{due, std::string(read_buffer_.data(), static_cast<std::size_t>(got))});
        direction.held += static_cast<std::size_t>(got);
      }
      schedule_.push(Due{due, id, side});
    }
    return true;
  }

  // A write that moved nothing: the other side has no room yet (wait until it has), or
  // the connection is gone. pass()'s answer either way.
  bool write_failed(std::uint64_t id, Direction& direction) {
    if (errno == EAGAIN || errno == EWOULDBLOCK) {
      direction.blocked = true;
      return true;
    }
    drop(id);
    return false;
  }

  // Writes the pieces of directions[from] whose time has come; false when the
  // connection was dropped (or closed, both ways having ended).
  bool pass(std::uint64_t id, Connection& connection, int from) {
    Direction& direction = connection.directions[from];
    const int to = connection.fds[1 - from];
    if (connection.upstream_connecting) return true;
    const auto now = Clock::now();
    direction.blocked = false;
    while (direction.pipe[0] >= 0 && direction.held > 0) {
      const ssize_t sent = ::splice(direction.pipe[0], nullptr, to, nullptr, direction.held,
                                    SPLICE_F_NONBLOCK | SPLICE_F_MOVE);
      if (sent < 0 && errno == EINTR) continue;
      if (sent < 0) return write_failed(id, direction);
      direction.held -= static_cast<std::size_t>(sent);
      direction.pipe_full = false;
    }
    while (!direction.pieces.empty() && direction.pieces.front().due <= now) {
      Piece& piece = direction.pieces.front();
      const ssize_t sent = ::send(to, piece.bytes.data() + piece.written,
                                  piece.bytes.size() - piece.written, MSG_NOSIGNAL);
      if (sent < 0 && errno == EINTR) continue;
      if (sent < 0) return write_failed(id, direction);
      piece.written += static_cast<std::size_t>(sent);
      if (piece.written == piece.bytes.size()) {
        direction.held -= piece.bytes.size();
        direction.pieces.pop_front();
      }
    }
    if (direction.held == 0 && direction.source_ended && !direction.end_passed &&
        direction.end_due <= now) {
      ::shutdown(to, SHUT_WR);
      direction.end_passed = true;
      if (connection.directions[1 - from].end_passed) {
        close_both(id);
        return false;
      }
    }
    return true;
  }

  void pass_due_pieces() {
    while (true) {
      const auto now = Clock::now();
      while (!schedule_.empty() && schedule_.top().at <= now) {
        const Due due = schedule_.top();
        schedule_.pop();
        auto found = connections_.find(due.connection);
        if (found == connections_.end()) continue;
        if (pass(due.connection, found->second, due.direction))
          update_interest(due.connection, found->second);
      }
      if (schedule_.empty()) return;
      // Wake at the next piece's time; one already due by now goes round again.
      const auto wait = std::chrono::duration_cast<std::chrono::nanoseconds>(
          schedule_.top().at.time_since_epoch());
      itimerspec when{};
      when.it_value.tv_sec = static_cast<time_t>(wait.count() / 1'000'000'000);
      when.it_value.tv_nsec = static_cast<long>(wait.count() % 1'000'000'000);
      if (when.it_value.tv_sec == 0 && when.it_value.tv_nsec == 0) when.it_value.tv_nsec = 1;
      ::timerfd_settime(timer_, TFD_TIMER_ABSTIME, &when, nullptr);
      if (schedule_.top().at > Clock::now()) return;
    }
  }

  // Watches each fd for what can be done with it now: reading while its direction has
  // room (and it has not ended), writing while pieces for it wait on a full buffer.
  // An fd with nothing to watch leaves epoll, or a hang-up would wake the loop in vain.
  void update_interest(std::uint64_t id, Connection& connection) {
    for (int side = 0; side < 2; ++side) {
      const Direction& outgoing = connection.directions[side];
      const Direction& incoming = connection.directions[1 - side];
      std::uint32_t wanted = 0;
      if (side == 1 && connection.upstream_connecting) {
        wanted = EPOLLOUT;
      } else {
        if (!outgoing.source_ended && outgoing.held < outgoing.limit && !outgoing.pipe_full)
          wanted |= EPOLLIN;
        if (incoming.blocked) wanted |= EPOLLOUT;
      }
      std::uint32_t& watched = connection.watched[side];
      if (wanted == watched) continue;
      epoll_event event{};
      event.events = wanted;
      event.data.u64 = ((id + FIRST_CONNECTION) << 1) | static_cast<std::uint64_t>(side);
      const int operation = watched == 0  ? EPOLL_CTL_ADD
                            : wanted == 0 ? EPOLL_CTL_DEL
                                          : EPOLL_CTL_MOD;
      ::epoll_ctl(epoll_, operation, connection.fds[side], &event);
      watched = wanted;
    }
  }

  // A side broke (a reset, a refused upstream): the other side is reset as well.
  void drop(std::uint64_t id) {
    auto found = connections_.find(id);
    if (found == connections_.end()) return;
    close_fds(found->second, true);
    connections_.erase(found);
  }

  void close_both(std::uint64_t id) {
    auto found = connections_.find(id);
    if (found == connections_.end()) return;
    close_fds(found->second, false);
    connections_.erase(found);
  }

  static void close_fds(Connection& connection, bool abruptly) {
    for (const int fd : connection.fds) {
      if (fd < 0) continue;
      if (abruptly) {
        close_abruptly(fd);
      } else {
        ::close(fd);
      }
    }
    for (Direction& direction : connection.directions)
      for (const int fd : direction.pipe)
        if (fd >= 0) ::close(fd);
  }

  // A pipe as large as the system lets this user make one; without a pipe the
  // direction copies, as a delayed one does.
  static void open_pipe(Direction& direction) {
    if (::pipe2(direction.pipe, O_NONBLOCK | O_CLOEXEC) != 0) {
      direction.pipe[0] = direction.pipe[1] = -1;
      return;
    }
    ::fcntl(direction.pipe[1], F_SETPIPE_SZ, 1 << 20);
    const int size = ::fcntl(direction.pipe[1], F_GETPIPE_SZ);
    direction.limit = size > 0 ? static_cast<std::size_t>(size) : 65536;
  }

  const int upstream_port_;
  const std::chrono::microseconds round_trip_;
  const std::chrono::microseconds one_way_;
  int epoll_ = -1, wake_ = -1, timer_ = -1, listener_ = -1;
  std::vector<char> read_buffer_;
  std::unordered_map<std::uint64_t, Connection> connections_;
  std::priority_queue<Due, std::vector<Due>, std::greater<>> schedule_;
  std::uint64_t next_id_ = 0;
  std::atomic<std::uint64_t> accepted_{0};
};

LatencyProxy::LatencyProxy(int upstream_port, std::chrono::microseconds round_trip)
    : loop_(std::make_unique<Loop>(upstream_port, round_trip)) {
  port_ = loop_->open();
  if (port_ > 0) thread_ = std::thread([this] { loop_->run(); });
}

LatencyProxy::~LatencyProxy() {
  if (thread_.joinable()) {
    loop_->stop();
    thread_.join();
  }
}

std::string LatencyProxy::url(bool tls) const {
  return (tls ? "https://127.0.0.1:" : "http://127.0.0.1:") + std::to_string(port_);
}

std::uint64_t LatencyProxy::connections_accepted() const { return loop_->accepted(); }

}  // namespace ember::test
