// Side files and logs judged on the descriptor: whatever was put under the name (a
// link, a FIFO nobody reads, another file's second name) is neither followed, nor
// waited on, nor written through.

#include "base/side_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <string>
#include <system_error>

#include "base/file_error.h"
#include "temp_dir.h"

namespace ember {
namespace {

namespace fs = std::filesystem;

// What a hand or another program may have left under the name; `other` is a file of
// the user's that must keep its bytes.
enum class Planted { Nothing, OwnFile, HardLink, SymbolicLink, Fifo, EmptyFolder };

void plant(Planted planted, const fs::path& name, const fs::path& other) {
  switch (planted) {
    case Planted::Nothing: break;
    case Planted::OwnFile: test::write_file(name, "kept bytes"); break;
    case Planted::HardLink: fs::create_hard_link(other, name); break;
    case Planted::SymbolicLink: fs::create_symlink(other, name); break;
    case Planted::Fifo: ASSERT_EQ(::mkfifo(name.c_str(), 0600), 0); break;
    case Planted::EmptyFolder: fs::create_directory(name); break;
  }
}

class SideFileTest : public ::testing::Test {
 protected:
  fs::path name() const { return dir / "x.part"; }
  fs::path other() const { return dir / "precious"; }
  void SetUp() override { test::write_file(other(), "the user's own"); }

  test::TempDir dir;
};

TEST_F(SideFileTest, OnlyARegularFileWithNoOtherNameIsOpened) {
  struct Case {
    const char* what;
    Planted planted;
    int flags;
    std::error_code expected;
  };
  const Case cases[] = {
      {"own file", Planted::OwnFile, O_RDWR | O_APPEND, {}},
      {"nothing there", Planted::Nothing, O_RDWR,
       std::make_error_code(std::errc::no_such_file_or_directory)},
      {"hard link", Planted::HardLink, O_RDWR, make_error_code(FileError::OtherNames)},
      {"symbolic link", Planted::SymbolicLink, O_RDWR,
       std::make_error_code(std::errc::too_many_symbolic_link_levels)},
      // Opened for reading and writing, a FIFO opens at once and is then refused; for
      // writing alone the open itself fails when nobody reads.
      {"FIFO, read and write", Planted::Fifo, O_RDWR, make_error_code(FileError::NotRegularFile)},
      {"FIFO, write only", Planted::Fifo, O_WRONLY,
       std::make_error_code(std::errc::no_such_device_or_address)},
      {"empty folder", Planted::EmptyFolder, O_RDONLY, make_error_code(FileError::NotRegularFile)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(name());
    plant(c.planted, name(), other());
    const auto opened = open_own_file(name(), c.flags);
    EXPECT_EQ(opened.error().default_error_condition(), c.expected.default_error_condition())
        << opened.error().message();
    EXPECT_EQ(test::read_file(other()), "the user's own");
    if (!opened) continue;
    EXPECT_EQ(opened->size, 10u);
    // Known to be a file, it blocks again like any file's.
    EXPECT_EQ(::fcntl(opened->fd.get(), F_GETFL) & O_NONBLOCK, 0);
  }
}

TEST_F(SideFileTest, AnEmptiedFileIsTheOwnOneOrANewOneNeverAnotherFilesName) {
  struct Case {
    const char* what;
    Planted planted;
    std::error_code expected;
  };
  const Case cases[] = {
      {"nothing there", Planted::Nothing, {}},
      {"own file", Planted::OwnFile, {}},
      {"hard link", Planted::HardLink, {}},
      {"symbolic link", Planted::SymbolicLink,
       std::make_error_code(std::errc::too_many_symbolic_link_levels)},
      {"FIFO nobody reads", Planted::Fifo,
       std::make_error_code(std::errc::no_such_device_or_address)},
      {"empty folder", Planted::EmptyFolder, std::make_error_code(std::errc::is_a_directory)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(name());
    plant(c.planted, name(), other());
    auto opened = open_emptied_file(name(), O_WRONLY | O_APPEND, 0600);
    EXPECT_EQ(opened.error().default_error_condition(), c.expected.default_error_condition())
        << opened.error().message();
    EXPECT_EQ(test::read_file(other()), "the user's own");
    EXPECT_EQ(fs::hard_link_count(other()), 1u);
    if (!opened) continue;
    ASSERT_EQ(::write(opened->get(), "new", 3), 3);
    EXPECT_EQ(test::read_file(name()), "new");
    EXPECT_EQ(fs::hard_link_count(name()), 1u);
  }
}

}  // namespace
}  // namespace ember
