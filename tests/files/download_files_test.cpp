#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <limits>
#include <map>
#include <mutex>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "byte_pattern.h"
#include "digest.h"
#include "file_server.h"
#include "files/download/download_files.h"
#include "files/state/file_stamp.h"
#include "files/state/launcher_state.h"
#include "files/verify/check_files.h"
#include "recording_reporter.h"
#include "small_file_system.h"
#include "temp_dir.h"

namespace ember {
namespace {

using namespace std::chrono_literals;
using test::FileServer;
using test::read_file;
using test::RecordingReporter;
using test::sha256_hex;
using test::TempDir;
using test::write_file;

std::vector<std::string> ranges(const std::vector<test::SeenRequest>& seen) {
  std::vector<std::string> out;
  for (const auto& request : seen) out.push_back(request.range);
  return out;
}

class DownloadFiles : public testing::Test {
 protected:
  // Serves and lists a file; the entry lives as long as the fixture.
  const FileEntry& serve(const std::string& path, const std::string& content) {
    server.add(path, content);
    entries.push_back(
        std::make_unique<FileEntry>(FileEntry{path, content.size(), sha256_hex(content)}));
    return *entries.back();
  }

  Outcome download(const EntryRefs& refs) {
    DownloadSeams seams;
    seams.sleep = [this](std::chrono::seconds wait) {
      waits.push_back(static_cast<int>(wait.count()));
      if (between_attempts) between_attempts();
    };
    seams.clock = [this] {
      now += step;
      return now;
    };
    seams.save_interval = save_interval;
    seams.most_in_flight = most_in_flight;
    // Each report also notes the clock, for the tests of the throttle and the speed.
    const Reporter recording = recorder.reporter();
    const Reporter noting{recording.state,
                          [this, recording] {
                            recording.wake();
                            report_times.push_back(now);
                            if (on_report) on_report();
                          },
                          recording.control};
    return download_files(server.client(), "/client/files", dir.path(), refs, noting, seams);
  }

  // The reports of a failed attempt, each with its path, count and cause put together
  // as "path (retry N: cause)" in `file`, so one comparison checks all three fields.
  std::vector<Phase::Downloading> retries() const {
    std::vector<Phase::Downloading> out;
    for (auto report : recorder.all<Phase::Downloading>()) {
      if (!report.retry) continue;
      report.file +=
          " (retry " + std::to_string(report.retry->count) + ": " + report.retry->cause + ")";
      out.push_back(std::move(report));
    }
    return out;
  }

  FileServer server;
  TempDir dir;
  RecordingReporter recorder;
  std::vector<std::unique_ptr<FileEntry>> entries;
  std::vector<int> waits;
  std::function<void()> between_attempts;
  std::chrono::steady_clock::time_point now{};
  std::chrono::steady_clock::duration step = 0s;  // a frozen clock unless a test moves it
  std::vector<std::chrono::steady_clock::time_point> report_times;  // one per report
  std::chrono::steady_clock::duration save_interval = 1s;
  std::function<void()> on_report;  // after each report has been noted
  std::size_t most_in_flight = 0;   // the download's own choice
};

TEST_F(DownloadFiles, InstallsFilesRecordsThemAndLeavesNoSideFiles) {
  const std::string first = test::patterned(700'000, 1);
  const std::string second = test::patterned(1000, 2);
  const FileEntry& a = serve("data/maps/town.bin", first);
  const FileEntry& b = serve("with space & ?#.bin", second);
  const FileEntry& c = serve("data//double/slash.bin", "c");
  ASSERT_TRUE(download({a, b, c}));
  EXPECT_EQ(read_file(dir / "data/double/slash.bin"), "c");

  EXPECT_EQ(read_file(dir / "data/maps/town.bin"), first);
  EXPECT_EQ(read_file(dir / "with space & ?#.bin"), second);
  EXPECT_FALSE(std::filesystem::exists(dir / "data/maps/town.bin.part"));
  // The requests go out together, so they may arrive in any order.
  std::map<std::string, test::SeenRequest> seen;
  for (const auto& request : server.seen()) seen.emplace(request.path, request);
  ASSERT_EQ(seen.size(), 3u);
  ASSERT_EQ(seen.count("data/maps/town.bin"), 1u);
  EXPECT_EQ(seen["data/maps/town.bin"].v, a.sha256.substr(0, 16));
  EXPECT_EQ(seen["data/maps/town.bin"].range, "");
  EXPECT_EQ(seen.count("with space & ?#.bin"), 1u);
  EXPECT_TRUE(waits.empty());

  // The record holds what the next verification will find, so it hashes nothing.
  const LauncherState state = load_state(dir.path());
  const auto stamp = file_stamp(dir / "data/maps/town.bin");
  ASSERT_TRUE(stamp);
  EXPECT_EQ(state.at("data/maps/town.bin"), (KnownFile{stamp->size, stamp->modified, a.sha256}));
  const std::vector<FileEntry> list = {a, b, c};
  auto check = check_files(dir.path(), list, silent_reporter());
  ASSERT_TRUE(check);
  EXPECT_TRUE(check->empty());

  // One report at each file's end (the clock stands still, so none in between), with
  // done growing to the whole call's total.
  const auto reports = recorder.all<Phase::Downloading>();
  ASSERT_EQ(reports.size(), 3u);
  for (std::size_t i = 1; i < reports.size(); ++i) EXPECT_GE(reports[i].done, reports[i - 1].done);
  EXPECT_EQ(reports[2].done, first.size() + second.size() + 1);
  EXPECT_EQ(reports[2].total, first.size() + second.size() + 1);
}

TEST_F(DownloadFiles, DroppedConnectionResumesWithRangeForTheRest) {
  const std::string content = test::patterned(300'000, 1);
  const FileEntry& entry = serve("data/x.bin", content);
  server.set_fault([&](const httplib::Request&, httplib::Response& res, int number) {
    if (number != 1) return false;
    FileServer::answer_and_drop(res, content, 100'000);
    return true;
  });
  ASSERT_TRUE(download({entry}));
  EXPECT_EQ(read_file(dir / "data/x.bin"), content);
  EXPECT_EQ(ranges(server.seen()), (std::vector<std::string>{"", "bytes=100000-"}));
  // Seeding the digest with the kept bytes must be right the first time: one retry.
  EXPECT_EQ(waits, std::vector<int>{2});
  const auto retry = retries();
  ASSERT_EQ(retry.size(), 1u);
  EXPECT_EQ(retry[0].file.rfind("data/x.bin (retry 1: download of data/x.bin broke off: ", 0), 0u)
      << retry[0].file;
  EXPECT_EQ(retry[0].done, 0u);
  EXPECT_EQ(retry[0].bytes_per_second, 0.0);
}

struct SideFileCase {
  const char* name;
  std::size_t side_length;  // junk already in the side file
  int status;               // what the server answers, ignoring Range
  const char* range;        // what the request must carry
};

class DownloadFilesRestart : public DownloadFiles,
                             public testing::WithParamInterface<SideFileCase> {};

TEST_P(DownloadFilesRestart, SideFileStartsAgainWhenTheAnswerIsWhole) {
  const SideFileCase& side = GetParam();
  const std::string content = test::patterned(5000, 1);
  const FileEntry& entry = serve("x.bin", content);
  write_file(dir / "x.bin.part", std::string(side.side_length, 'j'));
  server.set_fault([&](const httplib::Request&, httplib::Response& res, int) {
    FileServer::answer(res, side.status, content);
    return true;
  });
  ASSERT_TRUE(download({entry}));
  EXPECT_EQ(read_file(dir / "x.bin"), content);
  EXPECT_EQ(ranges(server.seen()), std::vector<std::string>{side.range});
  EXPECT_TRUE(waits.empty());
}

INSTANTIATE_TEST_SUITE_P(Table, DownloadFilesRestart,
                         testing::Values(SideFileCase{"RangeIgnoredWith200", 1000, 200,
                                                      "bytes=1000-"},
                                         SideFileCase{"PartialAnswerWithoutRange", 0, 206, ""},
                                         SideFileCase{"LongerSideFileWith206", 9000, 206, ""},
                                         SideFileCase{"LongerSideFileWith200", 9000, 200, ""}),
                         [](const testing::TestParamInfo<SideFileCase>& param_info) {
                           return std::string(param_info.param.name);
                         });

TEST_F(DownloadFiles, MoreBytesThanListedFailAsIncompleteThenStartAgain) {
  const std::string content = test::patterned(4000, 1);
  const FileEntry& entry = serve("x.bin", content);
  server.set_fault([&](const httplib::Request&, httplib::Response& res, int number) {
    if (number != 1) return false;
    FileServer::answer(res, 200, content + "0123456789");
    return true;
  });
  ASSERT_TRUE(download({entry}));
  EXPECT_EQ(read_file(dir / "x.bin"), content);
  EXPECT_EQ(ranges(server.seen()), (std::vector<std::string>{"", ""}));
  const auto retry = retries();
  ASSERT_EQ(retry.size(), 1u);
  EXPECT_EQ(retry[0].file, "x.bin (retry 1: x.bin is incomplete (4010 of 4000 bytes))");
}

TEST_F(DownloadFiles, EndlessBodyIsCutOffNearTheListedSize) {
  const FileEntry& entry = serve("x.bin", test::patterned(100'000, 1));
  server.set_fault([](const httplib::Request&, httplib::Response& res, int) {
    res.status = 200;
    auto block = std::make_shared<std::string>(65536, 'e');
    res.set_chunked_content_provider("application/octet-stream",
                                     [block](std::size_t, httplib::DataSink& sink) {
                                       return sink.write(block->data(), block->size());
                                     });
    return true;
  });
  Outcome outcome = download({entry});
  ASSERT_FALSE(outcome);
  std::smatch match;
  ASSERT_TRUE(std::regex_match(outcome.error(), match,
                               std::regex(R"(x\.bin is incomplete \(([0-9]+) of 100000 bytes\))")))
      << outcome.error();
  const std::uint64_t found = std::stoull(match[1]);
  EXPECT_GT(found, 100'000u);
  EXPECT_LE(found, 100'000u + 262'144u);
  EXPECT_LE(std::filesystem::file_size(dir / "x.bin.part"), 100'000u + 262'144u);
  // Every attempt found the side file too long and started again without Range.
  EXPECT_EQ(ranges(server.seen()), (std::vector<std::string>{"", "", "", ""}));
}

TEST_F(DownloadFiles, CompleteSideFileWithWrongContentIsDeletedAndFetchedAgain) {
  const std::string content = test::patterned(3000, 1);
  const FileEntry& entry = serve("x.bin", content);
  write_file(dir / "x.bin.part", test::patterned(3000, 9));
  between_attempts = [&] {
    EXPECT_TRUE(server.seen().empty());  // the first attempt made no request
    EXPECT_FALSE(std::filesystem::exists(dir / "x.bin.part"));
  };
  ASSERT_TRUE(download({entry}));
  EXPECT_EQ(read_file(dir / "x.bin"), content);
  EXPECT_EQ(ranges(server.seen()), std::vector<std::string>{""});
  EXPECT_EQ(waits, std::vector<int>{2});
  ASSERT_EQ(retries().size(), 1u);
  EXPECT_EQ(retries()[0].file, "x.bin (retry 1: x.bin arrived damaged (checksum mismatch))");
}

TEST_F(DownloadFiles, CompleteSideFileFromBeforeNeedsNoRequest) {
  const std::string content = test::patterned(3000, 1);
  const FileEntry& entry = serve("x.bin", content);
  write_file(dir / "x.bin.part", content);
  ASSERT_TRUE(download({entry}));
  EXPECT_EQ(read_file(dir / "x.bin"), content);
  EXPECT_TRUE(server.seen().empty());
}

TEST_F(DownloadFiles, EmptyFileIsAlwaysRequestedWithoutRange) {
  const FileEntry& entry = serve("empty.bin", "");
  write_file(dir / "empty.bin.part", "");
  ASSERT_TRUE(download({entry}));
  EXPECT_EQ(read_file(dir / "empty.bin"), "");
  EXPECT_EQ(ranges(server.seen()), std::vector<std::string>{""});
  EXPECT_EQ(load_state(dir.path()).at("empty.bin").sha256,
            "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
}

// The waits pass on the call's clock, which stands still here: the retries wait until
// nothing else is under way, then take their waits through the seam.
TEST_F(DownloadFiles, FourFailuresGiveThreeRetriesThenEndTheCall) {
  const FileEntry& done = serve("done.bin", test::patterned(100, 1));
  const FileEntry& broken = serve("broken.bin", test::patterned(100, 2));
  const FileEntry& later = serve("later.bin", test::patterned(100, 3));
  server.set_fault([](const httplib::Request& req, httplib::Response& res, int) {
    if (req.matches[1] != "broken.bin") return false;
    FileServer::answer(res, 500, "no");
    return true;
  });
  Outcome outcome = download({done, broken, later});
  ASSERT_FALSE(outcome);
  EXPECT_EQ(outcome.error(), "Download of broken.bin failed (server answered 500).");
  EXPECT_EQ(waits, (std::vector<int>{2, 4, 6}));
  const auto retry = retries();
  ASSERT_EQ(retry.size(), 3u);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(retry[i].file, "broken.bin (retry " + std::to_string(i + 1) +
                                 ": Download of broken.bin failed (server answered 500).)");
    EXPECT_EQ(retry[i].total, 300u);
    EXPECT_EQ(retry[i].bytes_per_second, 0.0);
  }
  EXPECT_EQ(retry.back().done, 200u);  // the files finished meanwhile count
  // ... and stay installed and recorded.
  for (const char* name : {"done.bin", "later.bin"}) {
    EXPECT_TRUE(std::filesystem::exists(dir / name)) << name;
    EXPECT_EQ(load_state(dir.path()).count(name), 1u) << name;
  }
  EXPECT_FALSE(std::filesystem::exists(dir / "broken.bin"));
}

TEST_F(DownloadFiles, UnreplaceableTargetIsRetriedByRenameAlone) {
  const std::string content = test::patterned(2000, 1);
  const FileEntry& entry = serve("game.exe", content);
  // A folder that is not empty cannot be replaced by a file.
  write_file(dir / "game.exe" / "inside", "x");
  between_attempts = [&] { std::filesystem::remove_all(dir / "game.exe"); };
  ASSERT_TRUE(download({entry}));
  EXPECT_EQ(read_file(dir / "game.exe"), content);
  EXPECT_EQ(server.seen().size(), 1u);
  const auto retry = retries();
  ASSERT_EQ(retry.size(), 1u);
  const std::string expected = "game.exe (retry 1: cannot replace " + (dir / "game.exe").string() +
                               " (is the game still running?): ";
  EXPECT_EQ(retry[0].file.rfind(expected, 0), 0u) << retry[0].file;
}

// Whatever was planted under a side file's name is taken away, never written through:
// a link to a file of the user's, a link to /dev/full, a FIFO, an empty folder.
TEST_F(DownloadFiles, PlantedSideFilesAreNotFollowedOrWaitedOn) {
  enum class Planted { LinkToFile, LinkToDevFull, Fifo, Folder, HardLink };
  for (const Planted planted : {Planted::LinkToFile, Planted::LinkToDevFull, Planted::Fifo,
                                Planted::Folder, Planted::HardLink}) {
    SCOPED_TRACE(static_cast<int>(planted));
    TempDir folder;
    const std::string content = test::patterned(3000, 9);
    const FileEntry& entry =
        serve("p" + std::to_string(static_cast<int>(planted)) + ".bin", content);
    const std::filesystem::path part = folder / (entry.path + ".part");
    write_file(folder / "precious", "the user's own");
    switch (planted) {
      case Planted::LinkToFile: std::filesystem::create_symlink(folder / "precious", part); break;
      case Planted::LinkToDevFull: std::filesystem::create_symlink("/dev/full", part); break;
      case Planted::Fifo: ASSERT_EQ(::mkfifo(part.c_str(), 0600), 0); break;
      case Planted::Folder: std::filesystem::create_directory(part); break;
      // Another file's second name: its bytes are not kept bytes of this download.
      case Planted::HardLink: std::filesystem::create_hard_link(folder / "precious", part); break;
    }
    DownloadSeams seams;
    seams.sleep = [](std::chrono::seconds) {};
    const Outcome outcome = download_files(server.client(), "/client/files", folder.path(), {entry},
                                           recorder.reporter(), seams);
    ASSERT_TRUE(outcome) << outcome.error();
    EXPECT_EQ(read_file(folder / entry.path), content);
    EXPECT_EQ(read_file(folder / "precious"), "the user's own");
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(part)));
    EXPECT_EQ(server.seen().back().range, "");  // nothing was taken for kept bytes
  }
}

// Between the look at a side file before its request and the answer's head, a FIFO or
// another file's second name may take its place. The server's handler swaps it in,
// which is exactly that moment. The transfer neither waits on the FIFO (out of the
// stop's reach) nor writes into the other file, and the file arrives right: a side file
// made anew at once, or, when the kept bytes are gone, a second attempt from the start.
struct SwapCase {
  const char* name;
  bool fifo;         // else a hard link to a file of the user's
  std::size_t kept;  // bytes of the side file when the request goes out
  std::vector<std::string> ranges;
  std::vector<int> waits;
  const char* retry_cause;  // after the side file's path, when there is a retry
};

class DownloadFilesSwap : public DownloadFiles, public testing::WithParamInterface<SwapCase> {};

TEST_P(DownloadFilesSwap, ASideFileSwappedDuringTheRequestIsNeitherWaitedOnNorWrittenThrough) {
  const SwapCase& swap = GetParam();
  // Over the size hashed in place, so the hash that follows the growing file reads too.
  const std::string content = test::patterned(1'500'000, 5);
  const FileEntry& entry = serve("swap.bin", content);
  const std::filesystem::path part = dir / "swap.bin.part";
  if (swap.kept > 0) write_file(part, content.substr(0, swap.kept));
  write_file(dir / "precious", "the user's own");
  server.set_fault([&](const httplib::Request&, httplib::Response&, int number) {
    if (number != 1) return false;
    std::filesystem::remove(part);
    if (swap.fifo)
      EXPECT_EQ(::mkfifo(part.c_str(), 0600), 0);
    else
      std::filesystem::create_hard_link(dir / "precious", part);
    return false;  // answered as usual
  });
  const Outcome outcome = download({entry});
  ASSERT_TRUE(outcome) << outcome.error();
  EXPECT_EQ(read_file(dir / "swap.bin"), content);
  EXPECT_EQ(read_file(dir / "precious"), "the user's own");
  EXPECT_EQ(std::filesystem::hard_link_count(dir / "precious"), 1u);
  EXPECT_EQ(ranges(server.seen()), swap.ranges);
  EXPECT_EQ(waits, swap.waits);
  for (const auto& retry : retries()) {
    EXPECT_EQ(retry.file,
              "swap.bin (retry 1: cannot write " + part.string() + ": " + swap.retry_cause + ")");
  }
}

INSTANTIATE_TEST_SUITE_P(Table, DownloadFilesSwap,
                         testing::Values(SwapCase{"FifoForANewFile", true, 0, {""}, {}, ""},
                                         SwapCase{"HardLinkForANewFile", false, 0, {""}, {}, ""},
                                         SwapCase{"FifoForKeptBytes",
                                                  true,
                                                  400'000,
                                                  {"bytes=400000-", ""},
                                                  {2},
                                                  "not a regular file"},
                                         SwapCase{"HardLinkForKeptBytes",
                                                  false,
                                                  400'000,
                                                  {"bytes=400000-", ""},
                                                  {2},
                                                  "the file has other names (a hard link)"}),
                         [](const testing::TestParamInfo<SwapCase>& param_info) {
                           return std::string(param_info.param.name);
                         });

// A listed name that holds no regular file counts as missing (a FIFO is never opened
// for reading, so verification cannot hang) and the download puts the file there.
TEST_F(DownloadFiles, ListedNamesThatAreNoRegularFilesAreMissingAndReplaced) {
  const std::string content = test::patterned(2000, 11);
  const FileEntry& fifo = serve("fifo.bin", content);
  const FileEntry& empty_fifo = serve("empty-fifo.bin", "");
  const FileEntry& folder = serve("folder.bin", content);
  ASSERT_EQ(::mkfifo((dir / "fifo.bin").c_str(), 0600), 0);
  ASSERT_EQ(::mkfifo((dir / "empty-fifo.bin").c_str(), 0600), 0);
  std::filesystem::create_directory(dir / "folder.bin");
  const std::vector<FileEntry> list = {fifo, empty_fifo, folder};
  auto missing = check_files(dir.path(), list, silent_reporter());
  ASSERT_TRUE(missing) << missing.error();
  ASSERT_EQ(missing->size(), 3u);
  ASSERT_TRUE(download(*missing));
  EXPECT_EQ(read_file(dir / "fifo.bin"), content);
  EXPECT_EQ(read_file(dir / "empty-fifo.bin"), "");
  EXPECT_EQ(read_file(dir / "folder.bin"), content);
  EXPECT_TRUE(std::filesystem::is_regular_file(dir / "empty-fifo.bin"));
  auto again = check_files(dir.path(), list, silent_reporter());
  ASSERT_TRUE(again) << again.error();
  EXPECT_TRUE(again->empty());
}

// Fills a file system to the last byte but `keep`.
void fill(const std::filesystem::path& file, const test::SmallFileSystem& disk,
          std::uint64_t keep) {
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  ASSERT_GE(fd, 0);
  const std::string block(64 * 1024, 'b');
  for (std::size_t piece = block.size(); piece > 0; piece /= 2) {
    while (disk.free_bytes() >= keep + piece &&
           ::write(fd, block.data(), piece) == static_cast<ssize_t>(piece)) {
    }
  }
  if (keep == 0) {
    while (::write(fd, block.data(), 1) == 1) {
    }
  }
  ::close(fd);
}

// The game folder on a small file system of its own: a body larger than the copy
// buffer fails at an early write, a small one at its last; what was installed before
// and the record stay as they were, and with room again the next run resumes from the
// kept bytes and finishes.
TEST_F(DownloadFiles, FullDiskFailsKeepsWhatWasInstalledAndResumesOnceThereIsRoom) {
  test::SmallFileSystem disk(dir / "disk", 8);
  if (!disk.mounted()) GTEST_SKIP() << disk.refusal();
  const std::filesystem::path game = dir / "disk" / "game";
  const auto run = [&](const EntryRefs& refs) {
    DownloadSeams seams;
    seams.sleep = [](std::chrono::seconds) {};
    return download_files(server.client(), "/client/files", game, refs, recorder.reporter(), seams);
  };
  const std::string done_content = test::patterned(5000, 3);
  const FileEntry& done = serve("done.bin", done_content);
  ASSERT_TRUE(run({done}));
  const std::string record = read_file(game / ".launcher-state.json");

  const std::string big_content = test::patterned(3 << 20, 5);
  const std::string small_content = test::patterned(3000, 6);
  const FileEntry& big = serve("data/big.bin", big_content);
  const FileEntry& small = serve("small.bin", small_content);
  std::filesystem::create_directories(game / "data");
  fill(dir / "disk" / "ballast", disk, 1 << 20);
  struct Step {
    const FileEntry& entry;
    std::uint64_t keep;
  };
  for (const Step& stage : {Step{big, 1 << 20}, Step{small, 0}}) {
    SCOPED_TRACE(stage.entry.path);
    fill(dir / "disk" / "ballast", disk, stage.keep);
    const Outcome full = run({stage.entry});
    ASSERT_FALSE(full);
    EXPECT_EQ(full.error(), "cannot write " + (game / (stage.entry.path + ".part")).string() +
                                " (disk full?): No space left on device");
    EXPECT_FALSE(std::filesystem::exists(game / stage.entry.path));
    EXPECT_EQ(read_file(game / "done.bin"), done_content);
    EXPECT_EQ(read_file(game / ".launcher-state.json"), record);
  }
  const auto kept = std::filesystem::file_size(game / "data/big.bin.part");
  EXPECT_GT(kept, 0u);

  std::filesystem::remove(dir / "disk" / "ballast");
  const std::size_t requests = server.seen().size();
  const Outcome with_room = run({big, small});
  ASSERT_TRUE(with_room) << with_room.error();
  EXPECT_EQ(read_file(game / "data/big.bin"), big_content);
  EXPECT_EQ(read_file(game / "small.bin"), small_content);
  // The two go out together and may arrive in either order; the big one's first
  // request continues its side file.
  const auto seen = server.seen();
  ASSERT_GE(seen.size(), requests + 2);
  const auto resumed =
      std::find_if(seen.begin() + static_cast<std::ptrdiff_t>(requests), seen.end(),
                   [](const auto& request) { return request.path == "data/big.bin"; });
  ASSERT_NE(resumed, seen.end());
  EXPECT_EQ(resumed->range, "bytes=" + std::to_string(kept) + "-");
  const std::vector<FileEntry> list = {done, big, small};
  auto check = check_files(game, list, silent_reporter());
  ASSERT_TRUE(check);
  EXPECT_TRUE(check->empty());
}

TEST_F(DownloadFiles, FailuresBeforeAnyTransfer) {
  const FileEntry& unsafe = serve("../outside.bin", "x");
  Outcome refused = download({unsafe});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "unsafe file name in the list: ../outside.bin");

  write_file(dir / "data", "a file where a folder belongs");
  const FileEntry& nested = serve("data/x.bin", "x");
  Outcome blocked = download({nested});
  ASSERT_FALSE(blocked);
  EXPECT_EQ(blocked.error().rfind("cannot create " + (dir / "data").string() + ": ", 0), 0u)
      << blocked.error();
  EXPECT_TRUE(server.seen().empty());
  EXPECT_TRUE(waits.empty());
}

// Listed sizes are the server's: a total that wrapped round would put the bar past
// its end at the first byte.
TEST_F(DownloadFiles, ProgressTotalOfHugeListedSizesStopsAtTheLargestValue) {
  const FileEntry& a = serve("a.bin", "a");
  const FileEntry& b = serve("b.bin", "b");
  entries[0]->size = entries[1]->size = std::uint64_t{1} << 63;
  EXPECT_FALSE(download({a, b}));
  const auto reports = recorder.all<Phase::Downloading>();
  ASSERT_FALSE(reports.empty());
  for (const auto& report : reports)
    EXPECT_EQ(report.total, std::numeric_limits<std::uint64_t>::max()) << report.file;
}

TEST_F(DownloadFiles, ServerThatIsGoneIsRetriedAsUnreachable) {
  const FileEntry& entry = serve("x.bin", "x");
  const ApiClient client = make_client(test::unreachable_url());
  DownloadSeams seams;
  seams.sleep = [&](std::chrono::seconds wait) { waits.push_back(static_cast<int>(wait.count())); };
  Outcome outcome =
      download_files(client, "/client/files", dir.path(), {entry}, recorder.reporter(), seams);
  ASSERT_FALSE(outcome);
  EXPECT_EQ(outcome.error().rfind("Cannot reach the server (", 0), 0u) << outcome.error();
  EXPECT_EQ(waits, (std::vector<int>{2, 4, 6}));
}

TEST_F(DownloadFiles, ProgressIsThrottledByTheClock) {
  const FileEntry& entry = serve("big.bin", test::patterned(4 << 20, 1));
  step = 0s;  // frozen: never 150 ms between chunks
  ASSERT_TRUE(download({entry}));
  const auto reports = recorder.all<Phase::Downloading>();
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].done, entry.size);
}

// The clock moves 30 ms per reading, so the reports during the file must come just
// as soon as 150 ms have passed since the one before, neither earlier nor much later.
TEST_F(DownloadFiles, ProgressIsReportedOncePer150MsOfCopying) {
  const FileEntry& entry = serve("big.bin", test::patterned(8 << 20, 1));
  step = 30ms;
  ASSERT_TRUE(download({entry}));

  const auto reports = recorder.all<Phase::Downloading>();
  ASSERT_EQ(reports.size(), report_times.size());
  std::vector<std::chrono::steady_clock::time_point> midway;
  for (std::size_t i = 0; i < reports.size(); ++i)
    if (reports[i].done < entry.size) midway.push_back(report_times[i]);
  ASSERT_GE(midway.size(), 2u);
  for (std::size_t i = 1; i < midway.size(); ++i) {
    const auto gap = midway[i] - midway[i - 1];
    EXPECT_GE(gap, 150ms) << "report " << i;
    EXPECT_LT(gap, 150ms + 2 * step) << "report " << i;
  }
}

TEST_F(DownloadFiles, ProgressCountsResumedBytesButSpeedOnlyReceivedOnes) {
  const std::string first = test::patterned(1 << 20, 1);
  const std::string second = test::patterned(4 << 20, 2);
  const FileEntry& a = serve("a.bin", first);
  const FileEntry& b = serve("b.bin", second);
  const std::size_t kept = 1 << 20;
  write_file(dir / "b.bin.part", second.substr(0, kept));
  step = 1s;           // every chunk is a second later: every chunk reports
  most_in_flight = 1;  // b's kept bytes count from its start, after a's end

  const auto start = now + step;  // the first clock reading is the start instant
  ASSERT_TRUE(download({a, b}));
  EXPECT_EQ(read_file(dir / "b.bin"), second);
  EXPECT_EQ(ranges(server.seen()), (std::vector<std::string>{"", "bytes=1048576-"}));

  const auto reports = recorder.all<Phase::Downloading>();
  ASSERT_GE(reports.size(), 4u);  // at least one mid-file report per file, one at each end
  std::uint64_t last_done = 0;
  bool saw_b_midway = false;
  for (std::size_t i = 0; i < reports.size(); ++i) {
    const auto& report = reports[i];
    EXPECT_GE(report.done, last_done);
    EXPECT_EQ(report.total, first.size() + second.size());
    last_done = report.done;
    if (report.file == "b.bin" && report.done < first.size() + second.size()) {
      saw_b_midway = true;
      EXPECT_GT(report.done, first.size() + kept);  // resumed bytes count as done
    }
    // The speed is the whole call's average of bytes that came over the network.
    const double seconds = std::chrono::duration<double>(report_times[i] - start).count();
    ASSERT_GT(seconds, 0.0);
    const std::uint64_t received = report.done - (report.file == "b.bin" ? kept : 0);
    EXPECT_DOUBLE_EQ(report.bytes_per_second, static_cast<double>(received) / seconds);
  }
  EXPECT_TRUE(saw_b_midway);
  EXPECT_EQ(reports.back().done, first.size() + second.size());
}

}  // namespace
}  // namespace ember

namespace ember {
namespace {

// The names the record file on disk holds right now, in its order.
std::vector<std::string> names_on_disk(const std::filesystem::path& dir) {
  std::vector<std::string> names;
  load_state(dir).for_each(
      [&](std::string_view name, const KnownFileView&) { names.emplace_back(name); });
  return names;
}

struct SaveCase {
  const char* name;
  std::chrono::steady_clock::duration interval;
  std::vector<std::size_t> saved;  // files the record on disk holds at each file's last report
};

class DownloadRecordSaves : public DownloadFiles, public testing::WithParamInterface<SaveCase> {};

// Ten small files, 300 ms of the clock passing at each file's end: the record is
// saved after a file only once the interval has passed since the last save, always at
// the end, and ends the same whatever the interval.
TEST_P(DownloadRecordSaves, AfterAFileOnlyOnceTheIntervalHasPassedAndAlwaysAtTheEnd) {
  EntryRefs refs;
  for (int i = 0; i < 10; ++i)
    refs.push_back(serve("f" + std::to_string(i), test::patterned(100 + i, i + 1)));
  save_interval = GetParam().interval;
  most_in_flight = 1;  // files end in list order
  std::vector<std::size_t> saved;
  on_report = [&] {
    saved.push_back(names_on_disk(dir.path()).size());
    now += 300ms;
  };
  ASSERT_TRUE(download(refs));
  EXPECT_EQ(saved, GetParam().saved);

  std::vector<std::string> expected_names;
  for (const FileEntry& entry : refs) expected_names.push_back(entry.path);
  EXPECT_EQ(names_on_disk(dir.path()), expected_names);
  const LauncherState state = load_state(dir.path());
  for (const FileEntry& entry : refs) {
    const auto stamp = file_stamp(dir / entry.path);
    ASSERT_TRUE(stamp);
    EXPECT_EQ(state.at(entry.path), (KnownFile{stamp->size, stamp->modified, entry.sha256}));
  }
}

INSTANTIATE_TEST_SUITE_P(Intervals, DownloadRecordSaves,
                         testing::Values(SaveCase{"EveryFile", 0s, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}},
                                         SaveCase{"OneSecond", 1s, {0, 0, 0, 0, 5, 5, 5, 5, 9, 9}},
                                         SaveCase{"Never", 3600s, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}}),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

// A failure is reported only after the files finished before it are recorded.
TEST_F(DownloadFiles, RecordIsSavedBeforeAFailureIsReturned) {
  const FileEntry& a = serve("a.bin", "a");
  const FileEntry& b = serve("b.bin", "b");
  const FileEntry c{"gone.bin", 1, sha256_hex("c")};
  save_interval = 3600s;
  ASSERT_FALSE(download({a, b, c}));
  std::vector<std::string> names = names_on_disk(dir.path());
  std::sort(names.begin(), names.end());  // they may have ended in either order
  EXPECT_EQ(names, (std::vector<std::string>{"a.bin", "b.bin"}));
}

// The player's limit holds 2 MiB to about two seconds at 1 MiB/s, in one file or in
// many small ones that each arrive in one burst; half of that is a lower bound with
// room for any burst at the start.
TEST_F(DownloadFiles, LimitCapsTheSpeedOfOneFileAndOfManySmallOnes) {
  for (const int count : {1, 32}) {
    EntryRefs refs;
    for (int i = 0; i < count; ++i)
      refs.push_back(serve(std::to_string(count) + "/" + std::to_string(i),
                           test::patterned((2 << 20) / count, i + 1)));
    ApiClient client = server.client();
    client.download_limit = 1 << 20;
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(download_files(client, "/client/files", dir.path(), refs, silent_reporter()));
    EXPECT_GE(std::chrono::steady_clock::now() - start, 1s) << count << " files";
    EXPECT_EQ(read_file(dir / (std::to_string(count) + "/0")),
              test::patterned((2 << 20) / count, 1));
  }
}

}  // namespace
}  // namespace ember

namespace ember {
namespace {

// Holds requests until the test lets them go, so a test can know which files are
// under way together without depending on timing.
class Gate {
 public:
  // Waits until `count` requests are held here at once, or gives up after `limit`.
  bool wait_for_held(std::size_t count, std::chrono::milliseconds limit = 10s) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, limit, [&] { return held_ >= count; });
  }
  // Called by a handler: holds until open() (at most `limit`); false when it timed out.
  bool hold(std::chrono::milliseconds limit = 10s) {
    std::unique_lock lock(mutex_);
    ++held_;
    changed_.notify_all();
    const bool opened = changed_.wait_for(lock, limit, [&] { return open_; });
    --held_;
    changed_.notify_all();
    return opened;
  }
  void open() {
    std::lock_guard lock(mutex_);
    open_ = true;
    changed_.notify_all();
  }
  // A handler may still be on its way out of hold().
  ~Gate() {
    open();
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return held_ == 0; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::size_t held_ = 0;
  bool open_ = false;
};

// Every request waits until three are held at once: a download that asked for one file
// after the other would never get past the first.
TEST_F(DownloadFiles, FilesAreUnderWayTogetherAndStartInListOrder) {
  EntryRefs refs;
  for (int i = 0; i < 12; ++i)
    refs.push_back(serve("f" + std::to_string(i), test::patterned(5000, i + 1)));
  Gate gate;
  std::atomic<bool> waited_in_vain = false;
  server.set_fault([&](const httplib::Request&, httplib::Response&, int number) {
    if (number <= 3) {
      if (number == 3) gate.open();
      if (!gate.hold()) waited_in_vain = true;
    }
    return false;
  });
  ASSERT_TRUE(download(refs));
  EXPECT_FALSE(waited_in_vain);
  for (int i = 0; i < 12; ++i)
    EXPECT_EQ(read_file(dir / ("f" + std::to_string(i))), test::patterned(5000, i + 1));
  EXPECT_EQ(server.seen().size(), refs.size());
  const auto state = load_state(dir.path());
  for (const FileEntry& entry : refs) EXPECT_EQ(state.at(entry.path).sha256, entry.sha256);
  // The progress line's total is the whole call's, and its last report has it all.
  const auto reports = recorder.all<Phase::Downloading>();
  ASSERT_FALSE(reports.empty());
  EXPECT_EQ(reports.back().done, reports.back().total);
}

// A file that fails for good while others are under way ends the call with its own
// sentence; the others stop where they were and keep what they received.
TEST_F(DownloadFiles, AFileThatFailsForGoodStopsTheOthersAndTheyKeepTheirBytes) {
  const std::string big = test::patterned(400'000, 7);
  const FileEntry& slow_a = serve("slow_a.bin", big);
  const FileEntry& broken = serve("broken.bin", test::patterned(100, 2));
  const FileEntry& slow_b = serve("slow_b.bin", big);
  const FileEntry& never = serve("never.bin", test::patterned(100, 3));
  Gate gate;
  server.set_fault([&](const httplib::Request& req, httplib::Response& res, int) {
    const std::string name = req.matches[1];
    if (name == "broken.bin") {
      FileServer::answer(res, 500, "no");
      return true;
    }
    if (name.rfind("slow_", 0) != 0) return false;
    // 100,000 bytes, then nothing until the test is over.
    res.status = 200;
    res.set_content_provider(big.size(), "application/octet-stream",
                             [&](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                               if (offset < 100'000) return sink.write(big.data(), 100'000);
                               gate.hold(30s);
                               return false;
                             });
    return true;
  });
  // A second passes at every reading of the clock, so the retries fall due while the
  // slow files are still under way.
  DownloadSeams seams;
  seams.clock = [&] { return now += 1s; };
  seams.most_in_flight = 3;
  const Outcome outcome =
      download_files(server.client(), "/client/files", dir.path(), {slow_a, broken, slow_b, never},
                     recorder.reporter(), seams);
  gate.open();
  ASSERT_FALSE(outcome);
  EXPECT_EQ(outcome.error(), "Download of broken.bin failed (server answered 500).");
  for (const char* name : {"slow_a.bin.part", "slow_b.bin.part"}) {
    ASSERT_TRUE(std::filesystem::exists(dir / name)) << name;
    EXPECT_EQ(read_file(dir / name), big.substr(0, 100'000)) << name;
  }
  EXPECT_FALSE(std::filesystem::exists(dir / "slow_a.bin"));
  EXPECT_EQ(retries().size(), 3u);
}

// Several transfers broken off mid-body at once, by a dropped connection or by silence:
// each resumes from its own side file's length.
TEST_F(DownloadFiles, SeveralBrokenTransfersAllResumeFromTheirSideFiles) {
  EntryRefs refs;
  std::vector<std::string> contents;
  for (int i = 0; i < 6; ++i) {
    contents.push_back(test::patterned(200'000, 20 + i));
    refs.push_back(serve("f" + std::to_string(i), contents.back()));
  }
  Gate silence;
  server.set_fault([&](const httplib::Request& req, httplib::Response& res, int) {
    if (!req.get_header_value("Range").empty()) return false;
    const int i = std::stoi(std::string(req.matches[1]).substr(1));
    const std::string& body = contents[i];
    if (i % 2 == 0) {
      FileServer::answer_and_drop(res, body, 50'000);
      return true;
    }
    res.status = 200;
    res.set_content_provider(
        body.size(), "application/octet-stream",
        [&body, &silence](std::size_t offset, std::size_t, httplib::DataSink& sink) {
          if (offset < 70'000) return sink.write(body.data(), 70'000);
          silence.hold(30s);
          return false;
        });
    return true;
  });
  ClientOptions options;
  options.stall_timeout = 500ms;
  DownloadSeams seams;
  seams.clock = [&] { return now += 1s; };  // retries come due at once
  const Outcome outcome = download_files(make_client(server.url(), options), "/client/files",
                                         dir.path(), refs, recorder.reporter(), seams);
  silence.open();
  ASSERT_TRUE(outcome) << outcome.error();
  for (int i = 0; i < 6; ++i) EXPECT_EQ(read_file(dir / ("f" + std::to_string(i))), contents[i]);
  std::map<std::string, std::vector<std::string>> asked;
  for (const auto& request : server.seen()) asked[request.path].push_back(request.range);
  for (int i = 0; i < 6; ++i) {
    const std::string resumed = i % 2 == 0 ? "bytes=50000-" : "bytes=70000-";
    EXPECT_EQ(asked["f" + std::to_string(i)], (std::vector<std::string>{"", resumed})) << i;
  }
}

// The player's stop ends the call at once: the transfer under way keeps its bytes,
// nothing further is asked for.
TEST_F(DownloadFiles, StopEndsTheCallAndKeepsTheSideFile) {
  const std::string big = test::patterned(300'000, 5);
  const FileEntry& held = serve("held.bin", big);
  const FileEntry& later = serve("later.bin", test::patterned(10, 6));
  Gate gate;
  server.set_fault([&](const httplib::Request& req, httplib::Response& res, int) {
    if (std::string(req.matches[1]) != "held.bin") return false;
    res.status = 200;
    res.set_content_provider(big.size(), "application/octet-stream",
                             [&](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                               if (offset < 1000) return sink.write(big.data(), 1000);
                               gate.hold(30s);
                               return false;
                             });
    return true;
  });
  const RecordingReporter stopper;
  std::thread closer([&] {
    if (gate.wait_for_held(1)) stopper.control->request_stop();
  });
  DownloadSeams seams;
  seams.most_in_flight = 1;
  const Outcome outcome = download_files(server.client(), "/client/files", dir.path(),
                                         {held, later}, stopper.reporter(), seams);
  closer.join();
  gate.open();
  ASSERT_FALSE(outcome);
  EXPECT_EQ(outcome.error(), "Play stopped: the launcher was closed.");
  EXPECT_EQ(read_file(dir / "held.bin.part"), big.substr(0, 1000));
  for (const auto& request : server.seen()) EXPECT_NE(request.path, "later.bin");
}

}  // namespace
}  // namespace ember
