#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "base/process.h"
#include "byte_pattern.h"
#include "child_process.h"
#include "eventually.h"
#include "files/download/download_files.h"
#include "files/state/launcher_state.h"
#include "files/verify/check_files.h"
#include "files/verify/sha256.h"
#include "loopback_server.h"
#include "temp_dir.h"

namespace ember {
namespace {

std::string digest_of(const std::string& content) {
  Sha256 hash;
  hash.update(content.data(), content.size());
  return hash.finish_hex();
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
  auto started = start_process(test::command_of(args));
  return started ? started->pid : -1;
}

// Files served with Range; the first request for `held` without a Range stops after
// `held_part` bytes until the gate opens, so a download child can be killed there.
class DownloadAfterKill : public testing::Test {
 protected:
  void SetUp() override {
    server.http().Get(
        R"(/client/files/(.+))", [this](const httplib::Request& req, httplib::Response& res) {
          const std::string path = req.matches[1];
          const std::string range = req.get_header_value("Range");
          // The served files are looked up under the lock too: the test adds them on
          // its own thread, and what orders that before this request is a socket,
          // which the thread sanitizer cannot see.
          const std::string* served = nullptr;
          {
            std::lock_guard lock(seen_mutex);
            seen.emplace_back(path, range);
            if (const auto found = files.find(path); found != files.end()) served = &found->second;
          }
          if (served == nullptr) {
            res.status = 404;
            return;
          }
          const std::string& content = *served;
          const std::size_t from = range.empty() ? 0 : std::stoull(range.substr(6));
          res.status = range.empty() ? 200 : 206;
          const bool hold = range.empty() && path == held;
          res.set_chunked_content_provider(
              "application/octet-stream",
              [this, &content, from, hold](std::size_t offset, httplib::DataSink& sink) {
                const std::size_t at = from + offset;
                if (hold && at >= held_part) {
                  gate.wait();
                  return false;
                }
                const std::size_t end = hold ? held_part : content.size();
                if (at >= end) {
                  sink.done();
                  return true;
                }
                return sink.write(content.data() + at, std::min<std::size_t>(end - at, 1 << 20));
              });
        });
    server.start();
  }
  void TearDown() override { gate.release(); }

  void serve(const std::string& path, std::string content) {
    entries.push_back(FileEntry{path, content.size(), digest_of(content)});
    std::lock_guard lock(seen_mutex);
    files[path] = std::move(content);
  }

  // Starts the child on every served file, waits (with a generous limit only against
  // a hang) until the held file's side file holds its first part, and kills it there.
  void download_and_kill(const std::string& save_interval_ms) {
    std::vector<std::string> args = {FILES_DOWNLOAD_CHILD, server.url(), dir.path().string(),
                                     save_interval_ms};
    for (const FileEntry& entry : entries) {
      args.insert(args.end(), {entry.path, std::to_string(entry.size), entry.sha256});
    }
    const pid_t child = spawn(args);
    ASSERT_GT(child, 0);
    const auto part = dir / (held + ".part");
    ASSERT_TRUE(test::eventually(std::chrono::seconds(120), [&] {
      std::error_code error;
      return std::filesystem::file_size(part, error) == held_part && !error;
    })) << "the child never wrote the first part";
    ASSERT_EQ(::kill(child, SIGKILL), 0);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
    gate.release();
    EXPECT_FALSE(std::filesystem::exists(dir / held));
  }

  // The next run: verification, then the download of what it found missing.
  void verify_and_download(const std::vector<std::string>& expected_missing) {
    auto missing = check_files(dir.path(), entries, silent_reporter());
    ASSERT_TRUE(missing) << missing.error();
    std::vector<std::string> names;
    for (const FileEntry& entry : *missing) names.push_back(entry.path);
    EXPECT_EQ(names, expected_missing);

    const ApiClient client = make_client(server.url());
    DownloadSeams seams;
    seams.sleep = [](std::chrono::seconds) { FAIL() << "no retry expected"; };
    ASSERT_TRUE(
        download_files(client, "/client/files", dir.path(), *missing, silent_reporter(), seams));
    auto check = check_files(dir.path(), entries, silent_reporter());
    ASSERT_TRUE(check);
    EXPECT_TRUE(check->empty());
  }

  std::vector<std::pair<std::string, std::string>> requests() {
    std::lock_guard lock(seen_mutex);
    return seen;
  }

  test::LoopbackServer server;
  test::TempDir dir;
  std::vector<FileEntry> entries;
  std::map<std::string, std::string> files;
  std::string held = "big.bin";
  std::size_t held_part = 8 << 20;
  Gate gate;
  std::mutex seen_mutex;                                  // also guards `files`
  std::vector<std::pair<std::string, std::string>> seen;  // path and Range of each request
};

TEST_F(DownloadAfterKill, NextRunAsksForExactlyTheRestAndTheFileVerifies) {
  serve("big.bin", test::patterned(32 << 20, 12345));
  ASSERT_NO_FATAL_FAILURE(download_and_kill("1000"));
  ASSERT_NO_FATAL_FAILURE(verify_and_download({"big.bin"}));
  EXPECT_EQ(requests(),
            (std::vector<std::pair<std::string, std::string>>{
                {"big.bin", ""}, {"big.bin", "bytes=" + std::to_string(held_part) + "-"}}));
  auto installed = sha256_file(dir / "big.bin");
  ASSERT_TRUE(installed) << installed.error();
  EXPECT_EQ(*installed, entries[0].sha256);
}

// Files finished after the last save of the record are not in it, but they are in
// place: the next verification finds them intact and nothing is fetched again.
TEST_F(DownloadAfterKill, FilesFinishedSinceTheLastSaveAreNotFetchedAgain) {
  for (int i = 0; i < 5; ++i)
    serve("small/" + std::to_string(i) + ".bin", test::patterned(3000 + i, i + 1));
  serve("big.bin", test::patterned(32 << 20, 12345));
  // No save can come due before the kill, whatever the machine's pace.
  ASSERT_NO_FATAL_FAILURE(download_and_kill("3600000"));
  for (int i = 0; i < 5; ++i)
    EXPECT_TRUE(std::filesystem::exists(dir / ("small/" + std::to_string(i) + ".bin")));
  EXPECT_EQ(load_state(dir.path()).size(), 0u) << "the record was saved before the kill";

  ASSERT_NO_FATAL_FAILURE(verify_and_download({"big.bin"}));
  // The first run asked for every file once (in whatever order its requests arrived),
  // the second only for the rest of the one it was stopped in.
  const auto seen_requests = requests();
  ASSERT_EQ(seen_requests.size(), 7u);
  std::set<std::string> first_run;
  for (int i = 0; i < 6; ++i) first_run.insert(seen_requests[i].first);
  EXPECT_EQ(first_run.size(), 6u);
  EXPECT_EQ(seen_requests[6],
            std::make_pair(std::string("big.bin"), "bytes=" + std::to_string(held_part) + "-"));
  EXPECT_EQ(load_state(dir.path()).size(), 6u);
}

}  // namespace
}  // namespace ember
