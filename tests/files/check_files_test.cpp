#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "digest.h"
#include "files/state/launcher_state.h"
#include "files/verify/check_files.h"
#include "recording_reporter.h"
#include "temp_dir.h"

namespace ember {
namespace {

using test::RecordingReporter;
using test::sha256_hex;
using test::TempDir;
using test::write_file;

FileEntry entry_for(const std::string& path, const std::string& content) {
  return FileEntry{path, content.size(), sha256_hex(content)};
}

void set_modified(const std::filesystem::path& path, time_t seconds) {
  const timespec times[2] = {{seconds, 0}, {seconds, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

std::vector<std::string> names(const EntryRefs& refs) {
  std::vector<std::string> out;
  for (const FileEntry& entry : refs) out.push_back(entry.path);
  return out;
}

class CheckFiles : public testing::Test {
 protected:
  // The result refers into the list, so the fixture keeps the list alive.
  Result<EntryRefs> check(std::vector<FileEntry> files) {
    recorder = RecordingReporter{};
    list = std::move(files);
    return check_files(dir.path(), list, recorder.reporter());
  }
  TempDir dir;
  std::vector<FileEntry> list;
  RecordingReporter recorder;
};

TEST_F(CheckFiles, SortsIntactFromMissingAndReportsEveryEntryInOrder) {
  write_file(dir / "intact.bin", "intact");
  write_file(dir / "damaged.bin", "damaged");
  write_file(dir / "short.bin", "short");
  std::filesystem::create_directories(dir / "folder.bin");
  const std::vector<FileEntry> files = {
      entry_for("missing.bin", "x"),       entry_for("intact.bin", "intact"),
      entry_for("damaged.bin", "DAMAGED"), entry_for("short.bin", "shorter!"),
      entry_for("folder.bin", "a folder"),
  };
  auto result = check_files(dir.path(), files, recorder.reporter());
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(names(*result),
            (std::vector<std::string>{"missing.bin", "damaged.bin", "short.bin", "folder.bin"}));
  // The references point into the caller's list.
  EXPECT_EQ(&result->front().get(), &files[0]);

  const auto reports = recorder.all<Phase::Checking>();
  ASSERT_EQ(reports.size(), files.size());
  for (std::size_t i = 0; i < files.size(); ++i)
    EXPECT_EQ(reports[i], (Phase::Checking{files[i].path, i, files.size()}));

  // Only files of the right size were hashed and so recorded; the damaged one keeps
  // its actual digest.
  const LauncherState state = load_state(dir.path());
  EXPECT_EQ(state.size(), 2u);
  EXPECT_EQ(state.at("intact.bin").sha256, sha256_hex("intact"));
  EXPECT_EQ(state.at("damaged.bin").sha256, sha256_hex("damaged"));
}

TEST_F(CheckFiles, TrustsTheRecordWhileLengthAndSecondHold) {
  write_file(dir / "a.bin", "original");
  set_modified(dir / "a.bin", 1700000000);
  const std::vector<FileEntry> files = {entry_for("a.bin", "original")};

  auto first = check(files);
  ASSERT_TRUE(first) << first.error();
  EXPECT_TRUE(first->empty());
  EXPECT_EQ(load_state(dir.path()).at("a.bin"), (KnownFile{8, 1700000000, sha256_hex("original")}));

  // Changed in place, same length, same second: judged by the record, not read.
  write_file(dir / "a.bin", "replaced");
  set_modified(dir / "a.bin", 1700000000);
  auto second = check(files);
  ASSERT_TRUE(second) << second.error();
  EXPECT_TRUE(second->empty());

  // Touched: hashed again, found changed, and the record follows.
  set_modified(dir / "a.bin", 1700000001);
  auto third = check(files);
  ASSERT_TRUE(third) << third.error();
  EXPECT_EQ(names(*third), std::vector<std::string>{"a.bin"});
  EXPECT_EQ(load_state(dir.path()).at("a.bin"), (KnownFile{8, 1700000001, sha256_hex("replaced")}));
}

// Records are looked up ahead in runs of entries. Files of one length and one
// second make a record mixed up between entries give a wrong verdict; names listed
// twice, also across a run's end, must see what the earlier entry recorded.
TEST_F(CheckFiles, LongListsJudgeEachEntryByItsOwnRecord) {
  std::vector<FileEntry> files;
  std::vector<std::string> expected;
  for (int i = 0; i < 150; ++i) {
    const std::string name = "f" + std::to_string(1000 + i);
    const std::string content = "content-" + std::to_string(1000 + i);
    if (i % 5 != 4) {  // every fifth file is absent
      write_file(dir / name, i % 3 == 0 ? "damaged-" + std::to_string(1000 + i) : content);
      set_modified(dir / name, 1700000000);
    }
    files.push_back(entry_for(name, content));
    if (i % 5 == 4 || i % 3 == 0) expected.push_back(name);
  }
  for (int i : {0, 1, 63, 64, 65, 100}) {  // listed again further on
    files.push_back(files[i]);
    if (i % 5 == 4 || i % 3 == 0) expected.push_back(files[i].path);
  }
  for (int run = 0; run < 3; ++run) {  // later runs judge by the record
    if (run == 2) {                    // and the record's order need not be the list's
      std::reverse(files.begin(), files.end());
      std::reverse(expected.begin(), expected.end());
    }
    auto result = check(files);
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(names(*result), expected) << "run " << run;
    EXPECT_EQ(recorder.all<Phase::Checking>().size(), files.size());
  }
  const LauncherState state = load_state(dir.path());
  EXPECT_EQ(state.size(), 120u);
  EXPECT_EQ(state.at("f1000").sha256, sha256_hex("damaged-1000"));
  EXPECT_EQ(state.at("f1065").sha256, sha256_hex("content-1065"));
}

TEST_F(CheckFiles, ListedDigestsMatchWithoutCaseButOnlyAtFullLength) {
  write_file(dir / "upper", "u");
  write_file(dir / "long", "l");
  write_file(dir / "short", "s");
  std::string upper = sha256_hex("u");
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  const std::vector<FileEntry> files = {{"upper", 1, upper},
                                        {"long", 1, sha256_hex("l") + "0"},
                                        {"short", 1, sha256_hex("s").substr(0, 63)}};
  for (int run = 0; run < 2; ++run) {  // the second run judges by the record
    auto result = check(files);
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(names(*result), (std::vector<std::string>{"long", "short"}));
  }
}

TEST_F(CheckFiles, WrongSizeKeepsTheOldRecord) {
  save_state(dir.path(), {{"a.bin", KnownFile{3, 5, "old"}}});
  write_file(dir / "a.bin", "four");
  auto result = check({entry_for("a.bin", "abc")});
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(names(*result), std::vector<std::string>{"a.bin"});
  EXPECT_EQ(load_state(dir.path()).at("a.bin"), (KnownFile{3, 5, "old"}));
}

TEST_F(CheckFiles, UnsafeNameStopsBeforeLaterEntriesWithoutSaving) {
  write_file(dir / "a", "a");
  write_file(dir / "c", "c");
  auto result = check({entry_for("a", "a"), entry_for("../evil", "x"), entry_for("c", "c")});
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "unsafe file name in the list: ../evil");
  const auto reports = recorder.all<Phase::Checking>();
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].file, "a");
  EXPECT_FALSE(std::filesystem::exists(dir / ".launcher-state.json"));
}

TEST_F(CheckFiles, UnreadableFileOfTheRightSizeStopsWithoutSaving) {
  // A regular file of the listed size (none) whose first read fails. (A folder is no
  // longer such a case: it counts as missing.)
  std::filesystem::create_directories(dir / "data");
  std::filesystem::create_symlink("/proc/self/mem", dir / "data" / "unreadable");
  auto result = check({FileEntry{"data/unreadable", 0, "00"}, entry_for("later", "x")});
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(),
            "cannot read " + (dir / "data" / "unreadable").string() + ": Input/output error");
  EXPECT_EQ(recorder.all<Phase::Checking>().size(), 1u);
  EXPECT_FALSE(std::filesystem::exists(dir / ".launcher-state.json"));
}

// A FIFO in the record's place would block every verification if it were opened to
// read; it is taken as no record, and the new record replaces it.
TEST_F(CheckFiles, FifoInTheRecordsPlaceIsNoRecordAndIsReplaced) {
  write_file(dir / "a.bin", "a");
  ASSERT_EQ(::mkfifo((dir / ".launcher-state.json").c_str(), 0600), 0);
  auto result = check({entry_for("a.bin", "a")});
  ASSERT_TRUE(result) << result.error();
  EXPECT_TRUE(result->empty());
  EXPECT_TRUE(std::filesystem::is_regular_file(dir / ".launcher-state.json"));
  EXPECT_EQ(load_state(dir.path()).count("a.bin"), 1u);
}

TEST_F(CheckFiles, EmptyListReportsNothingAndStillWritesTheRecord) {
  auto result = check({});
  ASSERT_TRUE(result) << result.error();
  EXPECT_TRUE(result->empty());
  EXPECT_TRUE(recorder.phases->empty());
  EXPECT_EQ(test::read_file(dir / ".launcher-state.json"), "{}");
}

TEST_F(CheckFiles, UnwritableRecordChangesNothingButTheRecord) {
  write_file(dir / "a", "a");
  std::filesystem::create_directories(dir / ".launcher-state.json.tmp" / "inside");
  auto result = check({entry_for("a", "a"), entry_for("b", "b")});
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(names(*result), std::vector<std::string>{"b"});
  EXPECT_FALSE(std::filesystem::exists(dir / ".launcher-state.json"));
}

}  // namespace
}  // namespace ember

namespace ember {
namespace {

// One verification run as the caller sees it: reports, result and record.
struct Seen {
  std::vector<Phase::Checking> reports;
  std::vector<std::string> result;  // names, or the error sentence alone with DIR for the folder
  std::string record;               // the record file's text, empty when none was written
};

Seen verify(const std::filesystem::path& dir, const std::vector<FileEntry>& files,
            unsigned threads) {
  RecordingReporter recorder;
  auto result = check_files(dir, files, recorder.reporter(), threads);
  Seen seen;
  seen.reports = recorder.all<Phase::Checking>();
  if (result) {
    seen.result = names(*result);
  } else {  // the sentence names the folder, which differs between the runs compared
    std::string sentence = result.error();
    if (const auto at = sentence.find(dir.string()); at != std::string::npos)
      sentence.replace(at, dir.string().size(), "DIR");
    seen.result = {sentence};
  }
  if (std::filesystem::exists(dir / ".launcher-state.json"))
    seen.record = test::read_file(dir / ".launcher-state.json");
  return seen;
}

// A game folder whose files finish hashing out of list order on several threads: a
// large file early, many small ones after it, absent, short and damaged files, and
// names listed twice, over more entries than are examined ahead.
std::vector<FileEntry> mixed_game(const std::filesystem::path& dir) {
  std::vector<FileEntry> files;
  for (int i = 0; i < 600; ++i) {
    const std::string name = "data/" + std::to_string(i % 7) + "/f" + std::to_string(i);
    std::string content =
        (i % 97 == 1 ? std::string(3 << 20, 'L') : std::string()) + "content-" + std::to_string(i);
    files.push_back(entry_for(name, content));
    if (i % 11 == 5) continue;                           // absent
    if (i % 13 == 6) content += "!";                     // wrong size
    if (i % 17 == 7) content[content.size() - 1] = '#';  // damaged
    write_file(dir / name, content);
    set_modified(dir / name, 1700000000);
  }
  for (int i : {1, 2, 255, 256, 257, 400}) files.push_back(files[i]);
  return files;
}

TEST(CheckFilesThreads, SeveralThreadsGiveTheSameReportsResultAndRecordAsOne) {
  TempDir one;
  TempDir several;
  const std::vector<FileEntry> files = mixed_game(one.path());
  mixed_game(several.path());

  for (int run = 0; run < 2; ++run) {  // the second run judges by the record
    const Seen expected = verify(one.path(), files, 1);
    const Seen seen = verify(several.path(), files, 4);
    EXPECT_EQ(seen.reports, expected.reports) << "run " << run;
    EXPECT_EQ(seen.result, expected.result) << "run " << run;
    EXPECT_EQ(seen.record, expected.record) << "run " << run;
    ASSERT_EQ(expected.reports.size(), files.size());
    for (std::size_t i = 0; i < files.size(); ++i) EXPECT_EQ(expected.reports[i].index, i);
    EXPECT_FALSE(expected.record.empty());
  }
}

// A stop must be the first one in list order, whatever the threads read ahead.
struct StopCase {
  const char* name;
  std::size_t unreadable;  // position of an empty file whose read fails, or none
  std::size_t unsafe;      // position of "../evil", or none
};

class CheckFilesThreadStops : public testing::TestWithParam<StopCase> {};

TEST_P(CheckFilesThreadStops, StopAtTheSameEntryWithTheSameReportsAndNoRecord) {
  constexpr std::size_t NONE = static_cast<std::size_t>(-1);
  TempDir one;
  TempDir several;
  std::vector<FileEntry> files = mixed_game(one.path());
  mixed_game(several.path());
  if (GetParam().unreadable != NONE) {
    for (const TempDir* dir : {&one, &several})
      std::filesystem::create_symlink("/proc/self/mem", dir->path() / "unreadable");
    files[GetParam().unreadable] = FileEntry{"unreadable", 0, "00"};
  }
  if (GetParam().unsafe != NONE) files[GetParam().unsafe] = entry_for("../evil", "x");

  const Seen expected = verify(one.path(), files, 1);
  const Seen seen = verify(several.path(), files, 4);
  EXPECT_EQ(seen.reports, expected.reports);
  EXPECT_EQ(seen.result, expected.result);
  const std::size_t stop = std::min(GetParam().unreadable, GetParam().unsafe);
  EXPECT_EQ(expected.reports.size(), stop == GetParam().unsafe ? stop : stop + 1);
  EXPECT_TRUE(seen.record.empty());
  EXPECT_TRUE(expected.record.empty());
}

INSTANTIATE_TEST_SUITE_P(Cases, CheckFilesThreadStops,
                         testing::Values(StopCase{"Unreadable", 300, static_cast<std::size_t>(-1)},
                                         StopCase{"Unsafe", static_cast<std::size_t>(-1), 300},
                                         StopCase{"UnreadableBeforeUnsafe", 120, 130},
                                         StopCase{"UnsafeBeforeUnreadable", 131, 121}),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

}  // namespace
}  // namespace ember

namespace ember {
namespace {

// The player's Stop during a verification: before the next entry, and within the
// reads of a file being hashed, so a large folder or a large file does not hold it.
struct StopDuringCheck {
  const char* name;
  std::size_t stop_at;            // Stop arrives with this entry's report
  std::uintmax_t stop_file_size;  // that entry's file, sparse; 0: absent
};

class CheckFilesStop : public testing::TestWithParam<StopDuringCheck> {};

TEST_P(CheckFilesStop, EndsStoppedAtThatEntryAndKeepsWhatWasHashed) {
  constexpr std::size_t FILES = 600;
  TempDir dir;
  std::vector<FileEntry> files;
  for (std::size_t i = 0; i < FILES; ++i) {
    const std::string name = "data/f" + std::to_string(i);
    if (i == GetParam().stop_at) {
      files.push_back(FileEntry{name, GetParam().stop_file_size, std::string(64, '0')});
      if (GetParam().stop_file_size == 0) continue;
      write_file(dir / name, "");
      std::error_code error;
      std::filesystem::resize_file(dir / name, GetParam().stop_file_size, error);
      if (error) GTEST_SKIP() << "no sparse file of that size here: " << error.message();
      continue;
    }
    files.push_back(entry_for(name, "content-" + std::to_string(i)));
    write_file(dir / name, "content-" + std::to_string(i));
  }

  RecordingReporter recorder;
  const Reporter recording = recorder.reporter();
  const Reporter stopping{recording.state,
                          [&] {
                            recording.wake();
                            const auto* checking =
                                recorder.phases->back().get_if<Phase::Checking>();
                            if (checking && checking->index == GetParam().stop_at)
                              recording.control->request_stop();
                          },
                          recording.control};
  // Several threads, so files after the stop are being read ahead when it comes.
  auto result = check_files(dir.path(), files, stopping, 4);

  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), STOPPED);
  EXPECT_EQ(result.code(), ErrorCode::Stopped);
  EXPECT_EQ(recorder.all<Phase::Checking>().size(), GetParam().stop_at + 1);
  // The record vouches for what was judged before the stop, and for nothing read only
  // in part or only ahead.
  const LauncherState state = load_state(dir.path());
  EXPECT_EQ(state.size(), GetParam().stop_at);
  for (std::size_t i = 0; i < GetParam().stop_at; ++i)
    EXPECT_EQ(state.count(files[i].path), 1u) << files[i].path;
}

INSTANTIATE_TEST_SUITE_P(Cases, CheckFilesStop,
                         testing::Values(StopDuringCheck{"BetweenFiles", 300, 0},
                                         // Reading 4 GiB takes seconds on any machine; the stop
                                         // comes within microseconds of the first read.
                                         StopDuringCheck{"WithinALargeFile", 0,
                                                         std::uintmax_t{4} << 30},
                                         StopDuringCheck{"WithinALargeFileLaterInTheList", 200,
                                                         std::uintmax_t{4} << 30}),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

}  // namespace
}  // namespace ember
