// The launcher's log file: one per run with the previous kept, owner-only, one line per
// entry, a name that a link or a FIFO has taken is refused rather than followed or
// waited on, and another file's second name is replaced rather than emptied.

#include "store/launcher_log.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <regex>
#include <string>

#include "temp_dir.h"

namespace ember {
namespace {

namespace fs = std::filesystem;

class LauncherLogTest : public ::testing::Test {
 protected:
  fs::path log_file() const { return dir / "data" / "launcher.log"; }
  fs::path previous() const { return dir / "data" / "launcher.log.1"; }

  test::TempDir dir;
  LauncherLog log;
};

TEST_F(LauncherLogTest, EachRunStartsANewOwnerOnlyFileAndKeepsThePreviousOne) {
  // The data folder does not exist yet on a first start.
  ASSERT_TRUE(log.open(dir / "data"));
  log.write("first run");
  log.close();
  EXPECT_EQ(test::permission_bits(log_file()), 0600u);

  ASSERT_TRUE(log.open(dir / "data"));
  log.write("second run");
  log.close();
  ASSERT_TRUE(log.open(dir / "data"));
  log.write("third run");
  log.write("a sentence\nthat spans\tlines\r");
  log.close();
  log.write("after the close, nowhere");

  const std::string now = test::read_file(log_file());
  const std::string before = test::read_file(previous());
  EXPECT_EQ(before.find("first run"), std::string::npos);  // only one previous run is kept
  EXPECT_NE(before.find("second run"), std::string::npos) << before;
  const std::regex lines(
      "\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\.\\d{3}Z third run\n"
      "\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\.\\d{3}Z a sentence that spans lines \n");
  EXPECT_TRUE(std::regex_match(now, lines)) << now;
  EXPECT_EQ(test::permission_bits(log_file()), 0600u);
}

TEST_F(LauncherLogTest, AnOldFileThatCouldNotBeMovedAsideIsStartedAfreshAndMadeOwnerOnly) {
  // A folder full of things under the previous run's name blocks the move.
  test::write_file(previous() / "something", "x");
  test::write_file(log_file(), "an old run's lines\n");
  fs::permissions(log_file(), fs::perms(0644));
  ASSERT_TRUE(log.open(dir / "data"));
  log.write("new");
  log.close();
  const std::string now = test::read_file(log_file());
  EXPECT_EQ(now.find("old run"), std::string::npos) << now;
  EXPECT_NE(now.find(" new\n"), std::string::npos) << now;
  EXPECT_EQ(test::permission_bits(log_file()), 0600u);
}

TEST_F(LauncherLogTest, ALinkOrAFifoUnderTheNameIsNeitherFollowedNorWaitedOn) {
  test::write_file(previous() / "something", "x");
  test::write_file(dir / "elsewhere", "not the launcher's");
  fs::create_symlink(dir / "elsewhere", log_file());
  const Outcome linked = log.open(dir / "data");
  ASSERT_FALSE(linked);
  EXPECT_EQ(linked.error().rfind("cannot open " + log_file().string() + ": ", 0), 0u)
      << linked.error();
  log.write("goes nowhere");
  EXPECT_EQ(test::read_file(dir / "elsewhere"), "not the launcher's");

  fs::remove(log_file());
  ASSERT_EQ(::mkfifo(log_file().c_str(), 0600), 0);
  // Nobody reads the FIFO: a blocking open would wait here for ever.
  const Outcome fifo = log.open(dir / "data");
  ASSERT_FALSE(fifo);
  EXPECT_EQ(fifo.error().rfind("cannot open " + log_file().string() + ": ", 0), 0u) << fifo.error();
}

// Another file's second name under the log's name keeps that file's bytes and bits,
// whether the old log is moved aside or cannot be.
TEST_F(LauncherLogTest, AHardLinkUnderTheNameLeavesTheOtherFileAlone) {
  for (const bool move_blocked : {false, true}) {
    SCOPED_TRACE(move_blocked ? "move aside blocked" : "moved aside");
    fs::remove_all(dir / "data");
    fs::create_directories(dir / "data");
    if (move_blocked) test::write_file(previous() / "something", "x");
    test::write_file(dir / "elsewhere", "not the launcher's");
    fs::permissions(dir / "elsewhere", fs::perms(0644));
    fs::create_hard_link(dir / "elsewhere", log_file());
    ASSERT_TRUE(log.open(dir / "data"));
    log.write("own file");
    log.close();
    EXPECT_EQ(test::read_file(dir / "elsewhere"), "not the launcher's");
    EXPECT_EQ(test::permission_bits(dir / "elsewhere"), 0644u);
    EXPECT_NE(test::read_file(log_file()).find("own file"), std::string::npos);
    EXPECT_EQ(fs::hard_link_count(log_file()), 1u);
    EXPECT_EQ(test::permission_bits(log_file()), 0600u);
  }
}

TEST_F(LauncherLogTest, ALinkLeftUnderTheNameIsMovedAsideAndItsTargetLeftAlone) {
  test::write_file(dir / "elsewhere", "not the launcher's");
  fs::create_directories(dir / "data");
  fs::create_symlink(dir / "elsewhere", log_file());
  ASSERT_TRUE(log.open(dir / "data"));
  log.write("own file");
  log.close();
  EXPECT_TRUE(fs::is_symlink(previous()));
  EXPECT_FALSE(fs::is_symlink(log_file()));
  EXPECT_EQ(test::read_file(dir / "elsewhere"), "not the launcher's");
  EXPECT_NE(test::read_file(log_file()).find("own file"), std::string::npos);
}

}  // namespace
}  // namespace ember
