#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <vector>

#include "loopback_server.h"
#include "net/stream_get.h"
#include "net_fixtures.h"

namespace ember {
namespace {

using test::LoopbackServer;
using Kind = StreamOutcome::Kind;
using ::testing::StartsWith;

// Remembers what the handlers were given, in order.
struct Recorder {
  std::vector<std::uint16_t> heads;
  std::string data;
  std::size_t largest_chunk = 0;
  bool data_before_head = false;
  bool accept_head = true;
  std::size_t stop_after = std::string::npos;  // on_data says stop once this much arrived

  TransferSink handlers() {
    TransferSink result;
    result.on_head = [this](std::uint16_t status) {
      heads.push_back(status);
      return accept_head;
    };
    result.on_data = [this](const char* bytes, std::size_t size) {
      if (heads.empty()) data_before_head = true;
      largest_chunk = std::max(largest_chunk, size);
      data.append(bytes, size);
      return data.size() < stop_after;
    };
    return result;
  }
};

std::string pattern(std::size_t size) {
  std::string text(size, '\0');
  for (std::size_t i = 0; i < size; ++i) text[i] = static_cast<char>('a' + i % 23);
  return text;
}

class StreamGet : public ::testing::Test {
 protected:
  void SetUp() override {
    server_.http().Get("/file",
                       [this](const httplib::Request& request, httplib::Response& response) {
                         range_header_ = request.get_header_value("Range");
                         // cpp-httplib answers a Range request with 206 and the requested bytes
                         // itself.
                         response.set_content(content_, "application/octet-stream");
                       });
    server_.http().Get("/moved", [](const httplib::Request&, httplib::Response& response) {
      response.set_redirect("/file");
    });
    server_.http().Get("/empty", [](const httplib::Request&, httplib::Response& response) {
      response.status = 404;
    });
    server_.http().Get("/broken", [](const httplib::Request&, httplib::Response& response) {
      response.set_content_provider(1000, "application/octet-stream",
                                    [](size_t offset, size_t, httplib::DataSink& sink) {
                                      if (offset > 0) return false;  // hang up mid-body
                                      return sink.write("0123456789", 10);
                                    });
    });
    server_.start();
  }

  LoopbackServer server_;
  std::string content_ = pattern(1024 * 1024 + 7);
  std::string range_header_;
};

TEST_F(StreamGet, DeliversTheWholeBodyInBoundedChunksAfterOneHead) {
  Recorder recorder;
  const auto outcome =
      stream_get(make_client(server_.url()), "/file", std::nullopt, recorder.handlers());
  EXPECT_EQ(outcome.kind, Kind::Finished);
  EXPECT_EQ(outcome.status, 200);
  EXPECT_EQ(recorder.heads, std::vector<std::uint16_t>{200});
  EXPECT_FALSE(recorder.data_before_head);
  EXPECT_TRUE(recorder.data == content_) << recorder.data.size() << " bytes";
  EXPECT_LE(recorder.largest_chunk, 256u * 1024);
  EXPECT_EQ(range_header_, "");
}

TEST_F(StreamGet, AskForTheRestWithRange) {
  Recorder recorder;
  const auto outcome = stream_get(make_client(server_.url()), "/file", 1000, recorder.handlers());
  EXPECT_EQ(outcome.kind, Kind::Finished);
  EXPECT_EQ(outcome.status, 206);
  EXPECT_EQ(range_header_, "bytes=1000-");
  EXPECT_EQ(recorder.heads, std::vector<std::uint16_t>{206});
  EXPECT_TRUE(recorder.data == content_.substr(1000)) << recorder.data.size() << " bytes";
}

TEST_F(StreamGet, ARedirectIsNotTheHead) {
  Recorder recorder;
  const auto outcome =
      stream_get(make_client(server_.url()), "/moved", std::nullopt, recorder.handlers());
  EXPECT_EQ(outcome.kind, Kind::Finished);
  EXPECT_EQ(recorder.heads, std::vector<std::uint16_t>{200});
  EXPECT_TRUE(recorder.data == content_) << recorder.data.size() << " bytes";
}

TEST_F(StreamGet, AnEmptyBodyStillHasItsHead) {
  Recorder recorder;
  const auto outcome =
      stream_get(make_client(server_.url()), "/empty", std::nullopt, recorder.handlers());
  EXPECT_EQ(outcome.kind, Kind::Finished);
  EXPECT_EQ(outcome.status, 404);
  EXPECT_EQ(recorder.heads, std::vector<std::uint16_t>{404});
  EXPECT_EQ(recorder.data, "");
}

TEST_F(StreamGet, AHeadRefusedDropsTheBody) {
  Recorder recorder;
  recorder.accept_head = false;
  const auto outcome =
      stream_get(make_client(server_.url()), "/file", std::nullopt, recorder.handlers());
  EXPECT_EQ(outcome.kind, Kind::Finished);
  EXPECT_EQ(outcome.status, 200);
  EXPECT_EQ(recorder.data, "");
}

TEST_F(StreamGet, ASinkThatStopsEndsTheTransfer) {
  Recorder recorder;
  recorder.stop_after = 1;
  const auto outcome =
      stream_get(make_client(server_.url()), "/file", std::nullopt, recorder.handlers());
  EXPECT_EQ(outcome.kind, Kind::StoppedBySink);
  EXPECT_EQ(outcome.status, 200);
  EXPECT_LT(recorder.data.size(), content_.size());
}

TEST_F(StreamGet, AThrowingSinkCountsAsStoppedAndNeverReachesCurl) {
  TransferSink handlers;
  handlers.on_head = [](std::uint16_t) { return true; };
  handlers.on_data = [](const char*, std::size_t) -> bool { throw std::runtime_error("disk"); };
  const auto outcome = stream_get(make_client(server_.url()), "/file", std::nullopt, handlers);
  EXPECT_EQ(outcome.kind, Kind::StoppedBySink);
}

TEST_F(StreamGet, AConnectionDroppedMidBodyBreaksOff) {
  Recorder recorder;
  const auto outcome =
      stream_get(make_client(server_.url()), "/broken", std::nullopt, recorder.handlers());
  EXPECT_EQ(outcome.kind, Kind::BrokeOff);
  EXPECT_EQ(outcome.status, 200);
  EXPECT_FALSE(outcome.error.empty());
  EXPECT_EQ(recorder.heads, std::vector<std::uint16_t>{200});
  EXPECT_EQ(recorder.data, "0123456789");
}

TEST(StreamGetNoServer, NoAnswerCarriesTheSentenceAndNoHead) {
  Recorder recorder;
  const auto outcome =
      stream_get(make_client(test::unreachable_url()), "/file", 5, recorder.handlers());
  EXPECT_EQ(outcome.kind, Kind::NoAnswer);
  EXPECT_THAT(outcome.error, StartsWith("Cannot reach the server ("));
  EXPECT_TRUE(recorder.heads.empty());
}

}  // namespace
}  // namespace ember

namespace ember {
namespace {

// A redirect whose body goes silent after its head: curl reads that body before it
// follows the redirect, so the stall bound must watch it like any other.
TEST(SilentRedirect, ItsBodyIsEndedByTheStallBound) {
  LoopbackServer server;
  std::mutex mutex;
  std::condition_variable released;
  bool done = false;
  server.http().Get("/silent", [&](const httplib::Request&, httplib::Response& response) {
    response.status = 302;
    response.set_header("Location", "/elsewhere");
    response.set_content_provider(100, "text/plain", [&](size_t, size_t, httplib::DataSink&) {
      std::unique_lock lock(mutex);
      released.wait_for(lock, std::chrono::seconds(30), [&] { return done; });
      return false;
    });
  });
  server.start();
  ClientOptions options;
  options.head_timeout = std::chrono::milliseconds(300);
  options.stall_timeout = std::chrono::milliseconds(300);
  const ApiClient client = make_client(server.url(), options);

  const auto answer = get_text(client, "/silent");
  {
    std::lock_guard lock(mutex);
    done = true;
  }
  released.notify_all();
  ASSERT_FALSE(answer);
  EXPECT_THAT(answer.error(), ::testing::HasSubstr("no data from the server for 300 milliseconds"));
}

}  // namespace
}  // namespace ember
