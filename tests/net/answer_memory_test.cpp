// Memory for a server's answer stays within a few times the answer's size, however
// the answer is shaped: measured as the peak resident size of a child process that
// reads it, against the same child reading a tiny answer.

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "base/process.h"
#include "child_process.h"
#include "loopback_server.h"

namespace ember {
namespace {

// 8 MiB of "[{},{},...]": about 2.8 million empty objects, which a DOM reader turns
// into over 200 MiB.
std::string many_empty_objects() {
  constexpr std::size_t SIZE = 8u << 20;
  std::string body = "[{}";
  body.reserve(SIZE);
  while (body.size() + 4 < SIZE) body += ",{}";
  return body + "]";
}

struct ChildReport {
  bool answered = false;
  long rise_kib = -1;
};

// Runs the child against the server and reads its one line of output.
ChildReport read_in_child(const std::string& url, const std::string& what) {
  // Under the address sanitizer, freed blocks would otherwise be held back for reuse
  // checks and count as resident; the measure is of what the reader keeps.
  Command command = test::command_of({ANSWER_MEMORY_CHILD, url, what},
                                     {{"ASAN_OPTIONS", "quarantine_size_mb=0:detect_leaks=0"}});
  command.out = Stdio::capture();
  const auto finished = run_to_end(command);
  if (!finished) return {};
  const std::string& text = finished->out;
  ChildReport report;
  int answered = 0;
  if (std::sscanf(text.c_str(), "answered %d rise_kib %ld", &answered, &report.rise_kib) != 2)
    return {};
  report.answered = answered == 1;
  return report;
}

TEST(AnswerMemory, AHugeAnswerCostsAFewTimesItsSize) {
  const std::string huge = many_empty_objects();
  const std::string tiny = "{}";
  // Read by the server's threads while the test switches it.
  std::atomic<const std::string*> body = &tiny;
  test::LoopbackServer server;
  const auto answer = [&](const httplib::Request&, httplib::Response& response) {
    response.set_content(*body.load(), "application/json");
  };
  server.http().Get("/api/status", answer);
  server.http().Post("/api/login", answer);
  server.start();

  const long answer_kib = static_cast<long>(huge.size() / 1024);
  for (const std::string what : {"status", "sign-in"}) {
    SCOPED_TRACE(what);
    body = &tiny;
    const ChildReport small = read_in_child(server.url(), what);
    body = &huge;
    const ChildReport large = read_in_child(server.url(), what);
    ASSERT_TRUE(small.answered && large.answered) << "the child did not read the answers";

    const long extra_kib = large.rise_kib - small.rise_kib;
    std::printf("%s: an answer of %ld KiB raised the peak resident size by %ld KiB (%.1f times)\n",
                what.c_str(), answer_kib, extra_kib,
                static_cast<double>(extra_kib) / static_cast<double>(answer_kib));
    EXPECT_LT(extra_kib, 4 * answer_kib);
  }
}

}  // namespace
}  // namespace ember
