#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "files/check_files.h"
#include "files/download_files.h"
#include "files/sha256.h"
#include "loopback_server.h"
#include "temp_dir.h"

namespace ember {
namespace {

std::string pattern(std::size_t size) {
  std::string out(size, '\0');
  std::uint32_t x = 12345;
  for (char& c : out) {
    x = x * 1664525u + 1013904223u;
    c = static_cast<char>(x >> 24);
  }
  return out;
}

// Holds the first answer after its first part until the test lets it go.
struct Gate {
  std::mutex mutex;
  std::condition_variable changed;
  bool open = false;
  void release() {
    std::lock_guard lock(mutex);
    open = true;
    changed.notify_all();
  }
  void wait() {
    std::unique_lock lock(mutex);
    changed.wait(lock, [this] { return open; });
  }
};

pid_t spawn(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (const auto& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  char* envp[] = {nullptr};
  pid_t pid = -1;
  if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), envp) != 0) return -1;
  return pid;
}

TEST(DownloadAfterKill, NextRunAsksForExactlyTheRestAndTheFileVerifies) {
  const std::string content = pattern(32 << 20);
  const std::size_t first_part = 8 << 20;
  const std::string digest = [&] {
    Sha256 hash;
    hash.update(content.data(), content.size());
    return hash.finish_hex();
  }();

  Gate gate;
  std::mutex seen_mutex;
  std::vector<std::string> ranges;
  test::LoopbackServer server;
  server.http().Get("/client/files/big.bin", [&](const httplib::Request& req, httplib::Response& res) {
    const std::string range = req.get_header_value("Range");
    {
      std::lock_guard lock(seen_mutex);
      ranges.push_back(range);
    }
    std::size_t from = 0;
    if (!range.empty()) {
      from = std::stoull(range.substr(6));
      res.status = 206;
    } else {
      res.status = 200;
    }
    const bool hold = range.empty();
    res.set_chunked_content_provider(
        "application/octet-stream",
        [&, from, hold](std::size_t offset, httplib::DataSink& sink) {
          const std::size_t at = from + offset;
          if (hold && at >= first_part) {
            gate.wait();
            return false;
          }
          const std::size_t end = hold ? first_part : content.size();
          if (at >= end) {
            sink.done();
            return true;
          }
          return sink.write(content.data() + at, std::min<std::size_t>(end - at, 1 << 20));
        });
  });
  server.start();
  struct Release {
    Gate& gate;
    ~Release() { gate.release(); }
  } release_on_exit{gate};

  test::TempDir dir;
  const pid_t child = spawn({FILES_DOWNLOAD_CHILD, server.url(), dir.path().string(), "big.bin",
                             std::to_string(content.size()), digest});
  ASSERT_GT(child, 0);

  // Wait (with a generous limit only against a hang) until the side file holds the
  // whole first part, then kill the process in the middle of the file.
  const auto part = dir / "big.bin.part";
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  std::error_code error;
  while (std::filesystem::file_size(part, error) != first_part || error) {
    ASSERT_LT(std::chrono::steady_clock::now(), give_up) << "the child never wrote the first part";
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_EQ(::kill(child, SIGKILL), 0);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
  gate.release();
  EXPECT_FALSE(std::filesystem::exists(dir / "big.bin"));

  ApiClient client = make_client(server.url());
  client.files_prefix = "/client/files";
  const FileEntry entry{"big.bin", content.size(), digest};
  DownloadSeams seams;
  seams.sleep = [](std::chrono::seconds) { FAIL() << "no retry expected"; };
  ASSERT_TRUE(download_files(client, dir.path(), {entry}, silent_reporter(), seams));

  {
    std::lock_guard lock(seen_mutex);
    EXPECT_EQ(ranges, (std::vector<std::string>{"", "bytes=" + std::to_string(first_part) + "-"}));
  }
  auto installed = sha256_file(dir / "big.bin");
  ASSERT_TRUE(installed) << installed.error();
  EXPECT_EQ(*installed, digest);
  const std::vector<FileEntry> list = {entry};
  auto check = check_files(dir.path(), list, silent_reporter());
  ASSERT_TRUE(check);
  EXPECT_TRUE(check->empty());
}

}  // namespace
}  // namespace ember
