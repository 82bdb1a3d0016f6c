// Servers that never finish: a redirect whose body goes on for ever (fast, or a byte
// now and then), and a server that accepts and then says nothing. Every kind of request
// must end on its own bound, or within about a second of a stop, whatever they send.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <stop_token>
#include <string>
#include <thread>

#include "eventually.h"
#include "loopback_server.h"
#include "net/bounded_get.h"
#include "net/concurrent_gets.h"
#include "net/sign_in.h"
#include "net/status_probe.h"
#include "net/stream_get.h"

namespace ember {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using ::testing::HasSubstr;

// Far more than any bound of a request, reached within a second or so on loopback: a
// request that keeps reading meets it and the test fails instead of running for ever.
constexpr std::uint64_t SERVER_GIVES_UP_AFTER = 256u * 1024 * 1024;
// A trickle or a silence outlasts every wait of a request that hears its stop.
constexpr auto TRICKLE_GIVES_UP_AFTER = 20s;
// A 64 KiB redirect body, curl's 256 KiB read buffer, and the sockets' buffers on both
// ends (about 200 KiB gets written here in all), with room to spare.
constexpr std::uint64_t MOST_A_BOUNDED_REQUEST_LETS_IN = 2u * 1024 * 1024;

// One connection at a time on 127.0.0.1, answered by hand so the test counts what the
// server managed to write and sees when the client hangs up.
class UnendingServer {
 public:
  enum class Sends {
    EndlessRedirect,    // 302 with a Location, then chunks as fast as the client reads
    TricklingRedirect,  // 302 with a Location, then a one-byte chunk every 100 ms
    Nothing,            // reads the request, answers nothing
  };

  explicit UnendingServer(Sends sends) : sends_(sends) {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        ::listen(listener_, 8) != 0 ||
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
      throw std::runtime_error("cannot listen on loopback");
    port_ = ntohs(address.sin_port);
    thread_ = std::jthread([this](const std::stop_token& stop) { serve(stop); });
  }
  ~UnendingServer() {
    thread_.request_stop();
    thread_.join();
    ::close(listener_);
  }
  UnendingServer(const UnendingServer&) = delete;
  UnendingServer& operator=(const UnendingServer&) = delete;

  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }
  // Body bytes the client's side took from the server, counted as each send returns.
  std::uint64_t body_written() const { return body_written_; }
  // The client closed the connection; not the server giving up.
  bool hung_up_on() const { return hung_up_on_; }
  int requests() const { return requests_; }

 private:
  void serve(const std::stop_token& stop) {
    while (!stop.stop_requested()) {
      pollfd waiting{listener_, POLLIN, 0};
      if (::poll(&waiting, 1, 50) <= 0) continue;
      const int connection = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (connection < 0) continue;
      // A small send buffer keeps what the server counts close to what left it.
      const int send_buffer = 16 * 1024;
      ::setsockopt(connection, SOL_SOCKET, SO_SNDBUF, &send_buffer, sizeof send_buffer);
      if (read_head(connection, stop)) {
        ++requests_;
        answer(connection, stop);
      }
      ::close(connection);
    }
  }

  static bool read_head(int connection, const std::stop_token& stop) {
    std::string head;
    char buffer[4096];
    while (!stop.stop_requested() && head.find("\r\n\r\n") == std::string::npos) {
      pollfd readable{connection, POLLIN, 0};
      if (::poll(&readable, 1, 50) <= 0) continue;
      const auto got = ::recv(connection, buffer, sizeof buffer, 0);
      if (got <= 0) return false;
      head.append(buffer, static_cast<std::size_t>(got));
    }
    return !stop.stop_requested();
  }

  // False once the client has gone.
  bool send_all(int connection, std::string_view bytes) {
    while (!bytes.empty()) {
      const auto sent = ::send(connection, bytes.data(), bytes.size(), MSG_NOSIGNAL);
      if (sent <= 0) {
        hung_up_on_ = true;
        return false;
      }
      bytes.remove_prefix(static_cast<std::size_t>(sent));
    }
    return true;
  }

  // The client's side of the connection closed, seen without sending anything.
  bool client_gone(int connection) {
    pollfd closed{connection, POLLIN | POLLRDHUP, 0};
    char byte = 0;
    if (::poll(&closed, 1, 0) > 0 && ::recv(connection, &byte, 1, MSG_DONTWAIT) <= 0) {
      hung_up_on_ = true;
      return true;
    }
    return false;
  }

  void answer(int connection, const std::stop_token& stop) {
    if (sends_ == Sends::Nothing) {
      const auto gives_up_at = Clock::now() + TRICKLE_GIVES_UP_AFTER;
      while (!stop.stop_requested() && !client_gone(connection) && Clock::now() < gives_up_at)
        std::this_thread::sleep_for(10ms);
      return;
    }
    if (!send_all(connection,
                  "HTTP/1.1 302 Found\r\nLocation: /elsewhere\r\n"
                  "Transfer-Encoding: chunked\r\nContent-Type: text/html\r\n\r\n"))
      return;
    const bool fast = sends_ == Sends::EndlessRedirect;
    const std::string chunk =
        fast ? "4000\r\n" + std::string(0x4000, 'r') + "\r\n" : std::string("1\r\nr\r\n");
    const auto gives_up_at = Clock::now() + TRICKLE_GIVES_UP_AFTER;
    while (!stop.stop_requested() && body_written_ < SERVER_GIVES_UP_AFTER &&
           Clock::now() < gives_up_at) {
      if (!send_all(connection, chunk)) return;
      body_written_ += chunk.size();
      if (!fast) std::this_thread::sleep_for(100ms);
    }
  }

  Sends sends_;
  int listener_ = -1;
  int port_ = 0;
  std::atomic<std::uint64_t> body_written_{0};
  std::atomic<bool> hung_up_on_{false};
  std::atomic<int> requests_{0};
  std::jthread thread_;
};

std::string described(const Failure& failure) {
  return std::string(error_code_name(failure.code)) + ": " + failure.message;
}

std::string described(const StreamOutcome& outcome) {
  const char* kinds[] = {"no answer", "finished", "broke off", "stopped by the sink"};
  return std::string(kinds[static_cast<int>(outcome.kind)]) + ": " + outcome.error;
}

// Each kind of request the launcher makes, run against `base` with `stop`; what it
// ended with, in words a row can look for.
struct RequestKind {
  const char* name;
  std::function<std::string(const std::string& base, const StopRequested& stop)> run;
  const char* when_cut;      // the request's own words for an answer too long
  const char* when_stopped;  // and for a stop
};

std::string concurrent_download(const std::string& base, const StopRequested& stop) {
  ConcurrentGets gets(make_client(base));
  TransferSink sink;
  sink.on_data = [](const char*, std::size_t) { return true; };
  gets.start(1, "/file", std::nullopt, std::nullopt, sink);
  // The caller's loop, as a download runs it: a stop ends every transfer under way.
  for (;;) {
    if (stop && stop()) gets.stop_all();
    auto ended = gets.run_for(100ms);
    if (!ended.empty()) return described(ended.front().outcome);
  }
}

const RequestKind KINDS[] = {
    {"bounded GET",
     [](const std::string& base, const StopRequested& stop) {
       const auto answer =
           get_at_most(make_client(base), base + "/metadata/1.root.json", 512 * 1024, stop);
       return answer ? std::string("the file") : described(answer.failure());
     },
     "damaged: The server's 1.root.json is longer than the 524288 bytes it may have.", "stopped: "},
    {"streamed download",
     [](const std::string& base, const StopRequested& stop) {
       TransferSink sink;
       sink.on_data = [](const char*, std::size_t) { return true; };
       return described(stream_get(make_client(base), "/file", std::nullopt, sink, stop));
     },
     "no answer: Cannot reach the server (the server's redirect is longer than the 65536 "
     "bytes it may have)",
     "no answer: stopped"},
    {"concurrent download", concurrent_download,
     "no answer: Cannot reach the server (the server's redirect is longer than the 65536 "
     "bytes it may have)",
     "no answer: stopped"},
    {"API GET",
     [](const std::string& base, const StopRequested& stop) {
       const auto answer = get_text(make_client(base), "/api/status", stop);
       if (!answer) return described(answer.failure());
       return "answered " + std::to_string(answer->status) + " with '" + answer->body + "'";
     },
     "answered 302 with ''", "stopped: "},
    {"sign-in",
     [](const std::string& base, const StopRequested& stop) {
       const auto launch = sign_in(make_client(base), "ada", "secret", stop);
       return launch ? std::string("signed in") : described(launch.failure());
     },
     "server answered: the server answered 302", "stopped: "},
    {"status",
     [](const std::string& base, const StopRequested& stop) {
       return fetch_status(make_client(base), stop) ? std::string("online")
                                                    : std::string("no status");
     },
     "no status", "no status"},
};

// After the request has returned, the server's side learns of it: the bound only keeps
// a broken build from hanging.
bool eventually_hung_up(const UnendingServer& server) {
  return test::eventually(std::chrono::milliseconds(30'000), [&] { return server.hung_up_on(); });
}

TEST(UnendingRedirect, EveryRequestCutsItsBodyAtTheBound) {
  for (const auto& kind : KINDS) {
    UnendingServer server(UnendingServer::Sends::EndlessRedirect);
    const std::string ended = kind.run(server.url(), {});
    EXPECT_THAT(ended, HasSubstr(kind.when_cut)) << kind.name;
    EXPECT_LE(server.body_written(), MOST_A_BOUNDED_REQUEST_LETS_IN)
        << kind.name << ": the server wrote " << server.body_written() << " bytes";
    EXPECT_TRUE(eventually_hung_up(server)) << kind.name;
    EXPECT_EQ(server.requests(), 1) << kind.name << ": the redirect was followed";
  }
}

// A stop asked for while the server trickles a redirect's body, or says nothing at all,
// ends every kind of request though neither a bound nor a time limit would for long.
TEST(UnendingAnswer, AStopEndsEveryRequestWithinAboutASecond) {
  const struct {
    const char* name;
    UnendingServer::Sends sends;
  } servers[] = {{"a trickling redirect", UnendingServer::Sends::TricklingRedirect},
                 {"a silent server", UnendingServer::Sends::Nothing}};
  for (const auto& sent : servers) {
    for (const auto& kind : KINDS) {
      UnendingServer server(sent.sends);
      const auto started = Clock::now();
      const auto stop_at = started + 300ms;
      const StopRequested stop = [stop_at] { return Clock::now() >= stop_at; };
      const std::string ended = kind.run(server.url(), stop);
      const auto took = Clock::now() - started;
      // Generous: the stop is heard within about a second; the server goes on for 20.
      EXPECT_LT(took, 5s) << sent.name << ", " << kind.name << ": took "
                          << std::chrono::duration_cast<std::chrono::milliseconds>(took).count()
                          << " ms";
      EXPECT_THAT(ended, HasSubstr(kind.when_stopped)) << sent.name << ", " << kind.name;
      EXPECT_TRUE(eventually_hung_up(server)) << sent.name << ", " << kind.name;
    }
  }
}

// The probe's own stop reaches the request under way: the window closing is not held
// up until the server's silence runs into the time limit.
TEST(UnendingAnswer, TheProbesStopEndsItsRequestUnderWay) {
  UnendingServer server(UnendingServer::Sends::Nothing);
  auto state = std::make_shared<SharedState>();
  std::atomic<int> wakes{0};
  std::stop_source stop;
  const auto started = Clock::now();
  std::jthread closing([&stop] {
    std::this_thread::sleep_for(300ms);
    stop.request_stop();
  });
  probe_servers({server.url(), server.url()}, Reporter{state, [&] { ++wakes; }}, {},
                stop.get_token());
  EXPECT_LT(Clock::now() - started, 5s);
  EXPECT_EQ(server.requests(), 1);
  EXPECT_EQ(wakes, 0);
  EXPECT_TRUE(state->snapshot().server.is<ServerState::Checking>());
}

// A redirect's body up to its bound is read and the redirect followed; a byte more and
// the request ends as too long (in the words of its own bound), without going on to the
// target.
TEST(RedirectBody, IsReadUpToItsBoundAndNoFurther) {
  const struct {
    std::size_t body;
    bool followed;
  } cases[] = {{0, true}, {64 * 1024, true}, {64 * 1024 + 1, false}};
  for (const auto& c : cases) {
    test::LoopbackServer server;
    std::atomic<int> arrivals{0};
    server.http().Get("/moved", [&c](const httplib::Request&, httplib::Response& response) {
      response.status = 302;
      response.set_header("Location", "/metadata/target.json");
      response.set_content(std::string(c.body, 'r'), "text/html");
    });
    server.http().Get("/metadata/target.json",
                      [&arrivals](const httplib::Request&, httplib::Response& response) {
                        ++arrivals;
                        response.set_content("{}", "application/json");
                      });
    server.start();
    const auto answer =
        get_at_most(make_client(server.url()), server.url() + "/moved", 1024 * 1024);
    EXPECT_EQ(answer.ok(), c.followed) << c.body << " bytes";
    EXPECT_EQ(arrivals, c.followed ? 1 : 0) << c.body << " bytes";
    if (!c.followed) {
      EXPECT_EQ(answer.error(), "The server's moved is longer than the 1048576 bytes it may have.");
    }
  }
}

// A bounded GET's bound is its answer's: signed metadata bounded by its exact length
// comes through redirects whose pages have bodies of their own, while an answer one byte
// over the bound is refused.
TEST(RedirectBody, CountsOnlyTowardsItsOwnBound) {
  test::LoopbackServer server;
  server.http().Get(
      R"(/hop/(\d+)/(\d+))", [](const httplib::Request& request, httplib::Response& response) {
        const int left = std::stoi(request.matches[1]);
        const std::size_t size = std::stoul(request.matches[2]);
        if (left == 0) {
          response.set_content(std::string(size, 'f'), "application/json");
          return;
        }
        response.status = 302;
        response.set_header("Location",
                            "/hop/" + std::to_string(left - 1) + "/" + std::to_string(size));
        response.set_content(std::string(3000, 'r'), "text/html");
      });
  server.start();
  const auto client = make_client(server.url());
  const struct {
    const char* path;
    bool within;
  } cases[] = {{"/hop/0/1100", true},
               {"/hop/1/1100", true},
               {"/hop/5/1100", true},
               {"/hop/0/1101", false},
               {"/hop/2/1101", false}};
  for (const auto& c : cases) {
    const auto answer = get_at_most(client, server.url() + c.path, 1100);
    EXPECT_EQ(answer.ok(), c.within) << c.path << ": " << (answer ? "" : answer.error());
    if (!c.within) {
      EXPECT_EQ(answer.failure().code, ErrorCode::Damaged) << c.path;
    }
  }
}

}  // namespace
}  // namespace ember
