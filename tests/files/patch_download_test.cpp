#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "base/process.h"
#include "base/unique_fd.h"
#include "byte_pattern.h"
#include "child_process.h"
#include "digest.h"
#include "eventually.h"
#include "file_server.h"
#include "files/download/download_files.h"
#include "files/patch/patch_file.h"
#include "files/patch/patch_index.h"
#include "files/patch/patch_plan.h"
#include "files/state/launcher_state.h"
#include "recording_reporter.h"
#include "temp_dir.h"

namespace ember {
namespace {

using namespace std::chrono_literals;
using test::FileServer;
using test::patterned;
using test::read_file;
using test::RecordingReporter;
using test::sha256_hex;
using test::TempDir;
using test::write_file;

constexpr std::uint32_t BLOCK = PATCH_BLOCK;
constexpr const char* PACK = "data/pack.bin";
constexpr std::size_t PACK_SIZE = 75 * BLOCK + 77;

// The first and last byte a "bytes=a-b" range asks for; nothing for other forms.
std::optional<std::pair<std::uint64_t, std::uint64_t>> span_of(const std::string& range) {
  const auto dash = range.find('-');
  if (range.rfind("bytes=", 0) != 0 || dash == std::string::npos || dash + 1 == range.size())
    return std::nullopt;
  return std::make_pair(std::stoull(range.substr(6, dash - 6)),
                        std::stoull(range.substr(dash + 1)));
}

// A pack the player holds in an older form: two regions replaced and 20 KiB inserted
// in the new one; the new pack and its index are served.
class PatchDownload : public testing::Test {
 public:
  void SetUp() override {
    fresh = patterned(PACK_SIZE, 1);
    stale = fresh;
    stale.replace(5000, 3000, patterned(3000, 2));
    stale.erase(200'000, 20 * 1024);
    stale.replace(500'000, 100, patterned(100, 3));
    std::filesystem::create_directories(dir / "data");
    write_file(dir / PACK, stale);

    index = index_of(BLOCK);
    entry = FileEntry{PACK, fresh.size(), sha256_hex(fresh), index.size(), sha256_hex(index)};
    server.add(PACK, fresh);
    server.add(std::string(".patch-index/") + entry.sha256, index);
  }

  // The new pack's index in blocks of `block` bytes.
  std::string index_of(std::uint32_t block) {
    write_file(dir / "new.bin", fresh);
    auto built = build_patch_index(dir / "new.bin", block);
    std::filesystem::remove(dir / "new.bin");
    return built ? *built : std::string();
  }

  // Serves `bytes` as the pack's index, listed with their size and digest.
  void serve_index(std::string bytes) {
    entry.index_size = bytes.size();
    entry.index_sha256 = sha256_hex(bytes);
    server.add(".patch-index/" + entry.sha256, std::move(bytes));
  }

  Outcome download() {
    DownloadSeams seams;
    seams.sleep = [](std::chrono::seconds) {};
    // Every call moves the clock a second on, so each piece of progress is reported.
    seams.clock = [this] { return now += 1s; };
    const Reporter recording = recorder.reporter();
    const Reporter noting{recording.state,
                          [this, recording] {
                            recording.wake();
                            if (on_report) on_report();
                          },
                          recording.control};
    return download_files(server.client(), "/client/files", dir.path(), {entry}, noting, seams);
  }

  // The pack's requests since `from`, by their Range header.
  std::vector<std::string> pack_ranges(std::size_t from = 0) const {
    std::vector<std::string> out;
    const auto seen = server.seen();
    for (std::size_t i = from; i < seen.size(); ++i)
      if (seen[i].path == PACK) out.push_back(seen[i].range);
    return out;
  }

  static bool whole_download(const std::vector<std::string>& ranges) {
    return std::any_of(ranges.begin(), ranges.end(),
                       [](const std::string& range) { return !span_of(range); });
  }

  void expect_installed() {
    EXPECT_TRUE(read_file(dir / PACK) == fresh) << "the pack is not the new one";
    EXPECT_FALSE(std::filesystem::exists(dir / "data/pack.bin.part"));
    EXPECT_EQ(load_state(dir.path()).at(PACK).sha256, entry.sha256);
  }

  FileServer server;
  TempDir dir;
  RecordingReporter recorder;
  std::string fresh;
  std::string stale;
  std::string index;
  FileEntry entry;
  std::chrono::steady_clock::time_point now{};
  std::function<void()> on_report;
};

TEST_F(PatchDownload, FetchesOnlyTheChangedRegionsAndEndsWithTheNewFile) {
  ASSERT_TRUE(download());
  expect_installed();

  const auto ranges = pack_ranges();
  ASSERT_FALSE(ranges.empty());
  EXPECT_FALSE(whole_download(ranges)) << "the pack was fetched whole";
  std::uint64_t fetched = 0;
  for (const auto& range : ranges) fetched += span_of(range)->second - span_of(range)->first + 1;
  // 3000 + 20 KiB + 100 bytes changed: each region rounded out to whole blocks, plus
  // the last partial block.
  EXPECT_LE(fetched, 3000 + 20 * 1024 + 100 + 6 * BLOCK + PACK_SIZE % BLOCK);

  // The line tells a patch from a download while it runs, and ends at the whole size.
  const auto lines = recorder.all<Phase::Downloading>();
  EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const Phase::Downloading& line) {
    return line.file == PACK && line.patch;
  }));
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back().done, fresh.size());
}

struct FallbackCase {
  const char* name;
  // Changes the served index or installs a fault; may set a hook on the reports.
  std::function<void(PatchDownload&)> arrange;
};

// The pack's index with its records rewritten by `change(record number, weak, strong)`.
std::string with_records(
    std::string index,
    const std::function<void(std::size_t, std::uint32_t&, std::uint64_t&)>& change) {
  for (std::size_t i = 0, at = PATCH_INDEX_HEADER; at < index.size();
       ++i, at += PATCH_INDEX_RECORD) {
    std::uint32_t weak = 0;
    std::uint64_t strong = 0;
    std::memcpy(&weak, &index[at], 4);
    std::memcpy(&strong, &index[at + 4], 8);
    change(i, weak, strong);
    std::memcpy(&index[at], &weak, 4);
    std::memcpy(&index[at + 4], &strong, 8);
  }
  return index;
}

// The weak sum of a block of zeros, which an old copy of zeros has at every byte.
std::uint32_t zeros_weak() {
  const std::string zeros(BLOCK, '\0');
  return weak_sum(reinterpret_cast<const unsigned char*>(zeros.data()), BLOCK);
}

class PatchFallback : public PatchDownload, public testing::WithParamInterface<FallbackCase> {
 public:
  static void corrupt_ranges(FileServer& server, const std::string& fresh) {
    server.set_fault([fresh](const httplib::Request& req, httplib::Response& res, int) {
      const auto span = span_of(req.get_header_value("Range"));
      if (!span) return false;
      std::string body = fresh.substr(span->first, span->second - span->first + 1);
      body[0] = static_cast<char>(body[0] ^ 0x55);
      FileServer::answer(res, 206, body);
      return true;
    });
  }
};

// Whatever goes wrong with the patch, the pack ends as the new file through the
// whole-file download.
TEST_P(PatchFallback, EndsWithTheRightFileThroughTheWholeDownload) {
  GetParam().arrange(*this);
  ASSERT_TRUE(download());
  expect_installed();
  EXPECT_TRUE(whole_download(pack_ranges())) << "no whole-file request was made";
}

INSTANTIATE_TEST_SUITE_P(
    Faults, PatchFallback,
    testing::Values(
        FallbackCase{"IndexMissing",
                     [](PatchDownload& fixture) {
                       fixture.server.set_fault(
                           [](const httplib::Request& req, httplib::Response& res, int) {
                             if (req.path.find(".patch-index") == std::string::npos) return false;
                             FileServer::answer(res, 404, "not here");
                             return true;
                           });
                     }},
        FallbackCase{"IndexDamaged",
                     [](PatchDownload& fixture) {
                       std::string damaged = fixture.index;
                       damaged[damaged.size() / 2] ^= 1;
                       fixture.server.add(".patch-index/" + fixture.entry.sha256, damaged);
                     }},
        FallbackCase{"IndexOfImpossibleSize",
                     [](PatchDownload& fixture) { fixture.entry.index_size = fixture.entry.size; }},
        // Indexes made to cost memory or time: each is no patch, found before the search
        // or early in it.
        FallbackCase{"IndexOfTinyBlocks",
                     [](PatchDownload& fixture) { fixture.serve_index(fixture.index_of(512)); }},
        FallbackCase{"IndexNamingTinyBlocks",
                     [](PatchDownload& fixture) {
                       std::string named = fixture.index;
                       named[8] = 0;
                       named[9] = 2;  // 512
                       fixture.serve_index(named);
                     }},
        FallbackCase{"IndexLargerThanItsShare",
                     [](PatchDownload& fixture) {
                       fixture.serve_index(
                           fixture.index +
                           fixture.index.substr(PATCH_INDEX_HEADER, PATCH_INDEX_RECORD));
                     }},
        FallbackCase{"OneWeakSumForEveryRecord",
                     [](PatchDownload& fixture) {
                       fixture.serve_index(with_records(
                           fixture.index,
                           [](std::size_t, std::uint32_t& weak, std::uint64_t&) { weak = 7; }));
                     }},
        FallbackCase{"WeakSumsThatHitEveryByte",
                     [](PatchDownload& fixture) {
                       write_file(fixture.dir / PACK, std::string(fixture.stale.size(), '\0'));
                       fixture.serve_index(with_records(
                           fixture.index, [](std::size_t i, std::uint32_t& weak, std::uint64_t&) {
                             if (i % 16 == 0) weak = zeros_weak();
                           }));
                     }},
        FallbackCase{"ServerIgnoresRange",
                     [](PatchDownload& fixture) {
                       const std::string fresh = fixture.fresh;
                       fixture.server.set_fault(
                           [fresh](const httplib::Request& req, httplib::Response& res, int) {
                             if (!span_of(req.get_header_value("Range"))) return false;
                             FileServer::answer(res, 200, fresh);
                             return true;
                           });
                     }},
        FallbackCase{"DigestMismatchAtTheEnd",
                     [](PatchDownload& fixture) {
                       PatchFallback::corrupt_ranges(fixture.server, fixture.fresh);
                     }},
        FallbackCase{"OldFileChangesWhileRead",
                     [](PatchDownload& fixture) {
                       fixture.on_report = [&fixture, changed = false]() mutable {
                         if (changed) return;
                         changed = true;
                         write_file(fixture.dir / PACK, fixture.stale + "more");
                       };
                     }}),
    [](const testing::TestParamInfo<FallbackCase>& param_info) { return param_info.param.name; });

// A patch broken off half way (the player's stop here; a kill leaves the same side
// file) goes on from the side file's length: nothing before it is asked for again.
TEST_F(PatchDownload, ResumesFromTheSideFileWithoutFetchingWhatArrived) {
  on_report = [this] {
    const auto lines = recorder.all<Phase::Downloading>();
    if (!lines.empty() && lines.back().done > 300'000) recorder.control->request_stop();
  };
  const Outcome stopped = download();
  ASSERT_FALSE(stopped);
  EXPECT_EQ(stopped.error(), STOPPED);
  const std::string side = read_file(dir / "data/pack.bin.part");
  ASSERT_GT(side.size(), 300'000u);
  ASSERT_LT(side.size(), fresh.size());
  EXPECT_TRUE(side == fresh.substr(0, side.size())) << "the side file is not a prefix";
  EXPECT_TRUE(read_file(dir / PACK) == stale) << "the old file was touched";

  on_report = nullptr;
  recorder = RecordingReporter{};
  const std::size_t before = server.seen().size();
  ASSERT_TRUE(download());
  expect_installed();
  const auto ranges = pack_ranges(before);
  EXPECT_FALSE(whole_download(ranges));
  for (const auto& range : ranges) EXPECT_GE(span_of(range)->first, side.size()) << range;
}

// The player's stop ends a patch in the middle of its search of the old copy, here one
// of 64 GiB (sparse) that would take minutes to search. The stop comes a moment after
// the index was asked for; wherever it lands, the patch ends soon after it.
TEST_F(PatchDownload, StopEndsTheSearchOfALargeOldCopySoon) {
  write_file(dir / PACK, "");
  std::filesystem::resize_file(dir / PACK, 64ull << 30);
  const std::string index_path = ".patch-index/" + entry.sha256;
  std::atomic<bool> ended = false;
  std::chrono::steady_clock::time_point asked{};
  std::jthread stopper([&] {
    const auto index_asked = [&] {
      const auto seen = server.seen();
      return std::any_of(seen.begin(), seen.end(), [&](const test::SeenRequest& request) {
        return request.path == index_path;
      });
    };
    while (!ended && !index_asked()) std::this_thread::sleep_for(1ms);
    std::this_thread::sleep_for(200ms);
    asked = std::chrono::steady_clock::now();
    recorder.control->request_stop();
  });
  const Outcome outcome = download();
  const auto end = std::chrono::steady_clock::now();
  ended = true;
  stopper.join();
  ASSERT_FALSE(outcome);
  EXPECT_EQ(outcome.error(), STOPPED);
  // Milliseconds in an optimised build; the bound leaves room for the sanitizers and a
  // loaded machine.
  EXPECT_LT(end - asked, 10s);
  EXPECT_EQ(std::filesystem::file_size(dir / PACK), 64ull << 30) << "the old file was touched";
}

// A download process killed in the middle of a patch: the next run goes on from the
// side file's length, and no range it asks for starts before it.
// The side file with kept bytes is looked at before the index is asked for and opened
// after it arrives; the index request is when a FIFO or another file's second name takes
// its place. The patch neither waits on the FIFO nor writes into the other file: it
// builds the file in a new side file from the start, still by patching.
TEST_F(PatchDownload, ASideFileSwappedBeforeTheBuildIsNeitherWaitedOnNorWrittenThrough) {
  for (const bool fifo : {true, false}) {
    SCOPED_TRACE(fifo ? "FIFO" : "hard link");
    const std::filesystem::path part = dir / "data/pack.bin.part";
    write_file(dir / PACK, stale);
    write_file(part, fresh.substr(0, 300'000));
    write_file(dir / "precious", "the user's own");
    server.set_fault([&](const httplib::Request& req, httplib::Response&, int) {
      if (req.path.find(".patch-index") == std::string::npos) return false;
      std::filesystem::remove(part);
      if (fifo)
        EXPECT_EQ(::mkfifo(part.c_str(), 0600), 0);
      else
        std::filesystem::create_hard_link(dir / "precious", part);
      return false;  // answered as usual
    });
    const std::size_t before = server.seen().size();
    const Outcome outcome = download();
    ASSERT_TRUE(outcome) << outcome.error();
    expect_installed();
    EXPECT_EQ(read_file(dir / "precious"), "the user's own");
    EXPECT_FALSE(whole_download(pack_ranges(before)));
  }
}

TEST_F(PatchDownload, KilledMidPatchResumesFromTheSideFile) {
  // Where the second gap of the plan starts: the child is held there.
  auto parsed = read_patch_index(index, fresh.size());
  ASSERT_TRUE(parsed);
  UniqueFd old(::open((dir / PACK).c_str(), O_RDONLY | O_CLOEXEC));
  auto plan = plan_patch(*parsed, old.get());
  ASSERT_TRUE(plan);
  std::vector<std::uint64_t> gaps;
  for (const PatchPiece& piece : *plan)
    if (piece.fetch) gaps.push_back(piece.offset);
  ASSERT_GE(gaps.size(), 3u);
  const std::uint64_t held = gaps[1];

  std::mutex mutex;
  std::condition_variable opened;
  bool open = false;
  server.set_fault([&](const httplib::Request& req, httplib::Response& res, int) {
    const auto span = span_of(req.get_header_value("Range"));
    if (!span || span->first != held) return false;
    std::unique_lock lock(mutex);
    opened.wait(lock, [&] { return open; });
    FileServer::answer(res, 503, "held");
    return true;
  });
  const auto release = [&] {
    std::lock_guard lock(mutex);
    open = true;
    opened.notify_all();
  };

  const std::vector<std::string> args = {FILES_DOWNLOAD_CHILD,
                                         server.url(),
                                         dir.path().string(),
                                         "0",
                                         PACK,
                                         std::to_string(entry.size) + ":" +
                                             std::to_string(entry.index_size) + ":" +
                                             entry.index_sha256,
                                         entry.sha256};
  auto started = start_process(test::command_of(args));
  ASSERT_TRUE(started) << started.error().message();
  const pid_t child = started->pid;
  const auto part = dir / "data/pack.bin.part";
  // A limit only against a hang, never part of what is checked.
  if (!test::eventually(std::chrono::seconds(120), [&] {
        std::error_code error;
        return std::filesystem::file_size(part, error) == held && !error;
      })) {
    ::kill(child, SIGKILL);
    release();
    FAIL() << "the child never reached the held gap";
  }
  ASSERT_EQ(::kill(child, SIGKILL), 0);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  release();
  const std::string side = read_file(part);
  ASSERT_EQ(side.size(), held);
  EXPECT_TRUE(side == fresh.substr(0, held)) << "the side file is not a prefix";

  server.set_fault(nullptr);
  const std::size_t before = server.seen().size();
  ASSERT_TRUE(download());
  expect_installed();
  const auto ranges = pack_ranges(before);
  EXPECT_FALSE(whole_download(ranges));
  for (const auto& range : ranges) EXPECT_GE(span_of(range)->first, held) << range;
}

// A list without indexes, and an entry of the positional form, download whole as
// before even with an old copy present.
TEST_F(PatchDownload, EntriesWithoutAnIndexDownloadWhole) {
  entry.index_size = 0;
  entry.index_sha256.clear();
  ASSERT_TRUE(download());
  expect_installed();
  EXPECT_EQ(pack_ranges(), std::vector<std::string>{""});
}

}  // namespace
}  // namespace ember
