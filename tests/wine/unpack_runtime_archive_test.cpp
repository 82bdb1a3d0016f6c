#include "wine/unpack_runtime_archive.h"
#include "byte_pattern.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <linux/capability.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <memory>

#include "base/process.h"
#include "recording_reporter.h"
#include "runtime_builder.h"
#include "temp_dir.h"

namespace ember::test {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::StartsWith;
using Kind = TarMember::Kind;

const char* const UNPACKING = "Unpacking the Windows runtime...";
const char* const CANNOT_UNPACK = "cannot unpack the runtime (disk full?): ";

mode_t mode_of(const fs::path& path) {
  struct stat info {};
  if (lstat(path.c_str(), &info) != 0) return 0;
  return info.st_mode;
}

// Runs `work` in a child process that cannot pass permission checks by privilege, as
// a player cannot: the tests may run as root, whom a read-only folder never stops.
// The child's exit status: 0 when `work` succeeded.
int without_permission_override(const std::function<bool()>& work) {
  const pid_t pid = fork();
  if (pid == 0) {
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3]{};
    if (syscall(SYS_capget, &header, data) != 0) _exit(90);
    for (const int capability : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH, CAP_FOWNER})
      data[capability / 32].effective &= ~(1u << (capability % 32));
    if (syscall(SYS_capset, &header, data) != 0) _exit(91);
    _exit(work() ? 0 : 1);
  }
  int status = 0;
  if (pid < 0 || waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

class UnpackTest : public ::testing::Test {
 protected:
  Outcome unpack() {
    return unpack_runtime_archive(
        archive, destination,
        busy_listener([this](const std::string& text) { reports.push_back(text); }));
  }

  TempDir temp;
  fs::path archive = temp / "dl" / "wine-9.0.tar.zst";
  fs::path destination = temp / "runtime" / "wine";
  std::vector<std::string> reports;

  void SetUp() override {
    fs::create_directories(archive.parent_path());
    fs::create_directories(destination.parent_path());
  }
};

TEST_F(UnpackTest, RestoresModesTimesAndLinksAndReplacesTheOldContent) {
  write_file(destination / "old-file", "from the previous runtime");
  write_file(destination.string() + ".unpacking/leftover", "from an interrupted unpack");
  std::vector<TarMember> members = standin_wine_members();
  members.push_back({Kind::Symlink, "bin/wine64", "wine", 0777});
  members.push_back({Kind::Hardlink, "bin/wine-again", "bin/wine", 0755});
  members.push_back({Kind::File, "share/private", "secret", 0600, 1'600'000'000});
  members.push_back({Kind::Directory, "share/everyone", "", 0777});
  members.push_back({Kind::File, "share/everyone/tool", "x", 0777});
  members.push_back({Kind::Symlink, "share/up", "../bin/wine", 0777});
  members.push_back({Kind::Hardlink, "share/up-again", "share/up"});
  write_tar_zst(archive, members);

  ASSERT_TRUE(unpack());
  EXPECT_THAT(reports, ElementsAre(UNPACKING));  // a small archive shows no percentage
  EXPECT_FALSE(fs::exists(destination / "old-file"));
  EXPECT_FALSE(fs::exists(destination.string() + ".unpacking"));
  EXPECT_FALSE(fs::exists(destination / "leftover"));
  EXPECT_EQ(mode_of(destination / "bin" / "wine") & 07777, 0755u);
  EXPECT_EQ(mode_of(destination / "share" / "private") & 07777, 0600u);
  // Nobody but the player may change what the player runs.
  EXPECT_EQ(mode_of(destination / "share" / "everyone") & 07777, 0755u);
  EXPECT_EQ(mode_of(destination / "share" / "everyone" / "tool") & 07777, 0755u);
  struct stat info {};
  ASSERT_EQ(stat((destination / "share" / "private").c_str(), &info), 0);
  EXPECT_EQ(info.st_mtime, 1'600'000'000);
  EXPECT_EQ(fs::read_symlink(destination / "bin" / "wine64"), "wine");
  EXPECT_TRUE(fs::equivalent(destination / "bin" / "wine", destination / "bin" / "wine-again"));
  EXPECT_EQ(read_file(destination / "share" / "up"), standin_file("bin/wine"));
  EXPECT_EQ(read_file(destination / "share" / "up-again"), standin_file("bin/wine"));
}

TEST_F(UnpackTest, ReplacesRuntimesWhoseFoldersAreReadOnly) {
  // An archive may hold folders without write permission. The old runtime and a
  // half-unpacked one must still go, or no later runtime could ever be installed and
  // a leftover would end up inside the new one.
  std::vector<TarMember> members = standin_wine_members();
  members.push_back({Kind::Directory, "share/sealed", "", 0555});
  members.push_back({Kind::Directory, "share/sealed/closed", "", 0500});
  members.push_back({Kind::File, "share/sealed/closed/data", "old", 0444});
  write_tar_zst(archive, members);
  ASSERT_TRUE(unpack());
  ASSERT_EQ(mode_of(destination / "share" / "sealed") & 07777, 0555u);

  const fs::path leftover = destination.string() + ".unpacking";
  write_file(leftover / "locked" / "leftover", "from an interrupted unpack");
  fs::create_directories(temp / "outside");
  write_file(temp / "outside" / "kept", "not the runtime's");
  fs::create_directory_symlink(temp / "outside", leftover / "locked" / "outside");
  ASSERT_EQ(chmod((temp / "outside").c_str(), 0555), 0);
  ASSERT_EQ(chmod((leftover / "locked").c_str(), 0555), 0);

  members = standin_wine_members();
  members.push_back({Kind::File, "share/new", "new"});
  write_tar_zst(archive, members);
  const int status = without_permission_override([this] {
    const Outcome outcome = unpack();
    if (!outcome) std::fprintf(stderr, "%s\n", outcome.error().c_str());
    return static_cast<bool>(outcome);
  });
  EXPECT_EQ(status, 0);
  EXPECT_EQ(read_file(destination / "share" / "new"), "new");
  EXPECT_FALSE(fs::exists(destination / "share" / "sealed"));
  EXPECT_FALSE(fs::exists(destination / "locked"));
  EXPECT_FALSE(fs::exists(leftover));
  // A link is removed, never followed.
  EXPECT_EQ(mode_of(temp / "outside") & 07777, 0555u);
  EXPECT_EQ(read_file(temp / "outside" / "kept"), "not the runtime's");
}

TEST_F(UnpackTest, UnpacksWhatTarAndZstdMake) {
  // The demo packs the stand-in this way, in GNU tar's own format.
  Command pack;
  pack.program = "/usr/bin/tar";
  pack.args = {"-C", standin_runtime_source().string(), "-I", "zstd -q", "-cf", archive.string(),
               "bin"};
  pack.environment = environment_of_this_process();
  auto packed = run_to_end(pack);
  ASSERT_TRUE(packed && packed->status.success());

  ASSERT_TRUE(unpack());
  EXPECT_EQ(read_file(destination / "bin" / "wine"), standin_file("bin/wine"));
  EXPECT_EQ(mode_of(destination / "bin" / "wineserver") & 0777, 0755u);
}

TEST_F(UnpackTest, HostileEntriesNeverReachOutsideTheFolder) {
  struct Case {
    const char* name;
    std::vector<TarMember> members;  // built against `outside` below
    bool fails;
  };
  const fs::path outside = temp / "outside";
  const std::string outside_text = outside.string();
  const Case cases[] = {
      {"dot-dot name", {{Kind::File, "../../outside/dotdot", "x"}}, true},
      {"absolute name", {{Kind::File, outside_text + "/absolute", "x"}}, true},
      {"absolute link, then a file through it",
       {{Kind::Symlink, "escape", outside_text, 0777}, {Kind::File, "escape/planted", "x"}},
       true},
      {"relative link, then a file through it",
       {{Kind::Symlink, "escape", "../../outside", 0777}, {Kind::File, "escape/planted", "x"}},
       true},
      // Left in the runtime, a link like this would send Wine's own writes outside.
      {"link leading out, alone", {{Kind::Symlink, "bin/escape", "../../../outside", 0777}}, true},
      {"hard link to a file outside", {{Kind::Hardlink, "linked", outside_text + "/secret"}}, true},
      {"hard link climbing out", {{Kind::Hardlink, "linked", "../../outside/secret"}}, true},
      // A hard link to a symbolic link is a second link with the same relative target,
      // which leads elsewhere from a shallower folder.
      {"hard link moving a link up",
       {{Kind::Symlink, "a/b/up", "../../outside", 0777}, {Kind::Hardlink, "escape", "a/b/up"}},
       true},
      {"device node", {{Kind::CharDevice, "null", "", 0666}}, true},
      {"named pipe", {{Kind::Fifo, "pipe", "", 0666}}, true},
      // Set-user-ID and set-group-ID bits are dropped, and so is write permission for
      // the group and others; the entries themselves stay.
      {"set-user-ID file", {{Kind::File, "bin/suid", "x", 04755}}, false},
      {"set-group-ID folder", {{Kind::Directory, "shared", "", 02775}}, false},
      {"world-writable program and folder",
       {{Kind::Directory, "open", "", 0777},
        {Kind::File, "open/wine", "x", 0777},
        {Kind::File, "open/group", "x", 0664}},
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(destination.parent_path());
    fs::create_directories(destination.parent_path());
    fs::remove_all(outside);
    write_file(outside / "secret", "do not touch");
    write_tar_zst(archive, c.members);

    auto outcome = unpack();
    if (c.fails) {
      EXPECT_FALSE(outcome);
      EXPECT_THAT(outcome.error(), StartsWith(CANNOT_UNPACK));
      EXPECT_FALSE(fs::exists(destination));
    } else {
      EXPECT_TRUE(outcome) << outcome.error();
    }

    // Nothing new outside, nothing dangerous inside.
    std::vector<std::string> outside_names;
    for (const auto& entry : fs::directory_iterator(outside))
      outside_names.push_back(entry.path().filename().string());
    EXPECT_THAT(outside_names, ElementsAre("secret"));
    EXPECT_EQ(fs::hard_link_count(outside / "secret"), 1u);
    EXPECT_EQ(read_file(outside / "secret"), "do not touch");
    for (const auto& entry : fs::recursive_directory_iterator(temp.path())) {
      mode_t mode = mode_of(entry.path());
      EXPECT_EQ(mode & (S_ISUID | S_ISGID), 0u) << entry.path();
      EXPECT_FALSE(S_ISCHR(mode) || S_ISBLK(mode) || S_ISFIFO(mode)) << entry.path();
      if (!S_ISLNK(mode)) {
        EXPECT_EQ(mode & (S_IWGRP | S_IWOTH), 0u) << entry.path();
      }
    }
    for (const auto& entry : fs::directory_iterator(destination.parent_path()))
      EXPECT_THAT(entry.path().filename().string(), StartsWith("wine")) << entry.path();
    // Every link left in the runtime, finished or half-unpacked, stays inside it.
    const fs::path runtime = fs::canonical(destination.parent_path());
    for (const auto& entry : fs::recursive_directory_iterator(runtime)) {
      if (!entry.is_symlink()) continue;
      const fs::path resolved = fs::weakly_canonical(entry.path());
      EXPECT_THAT(resolved.string(), StartsWith(runtime.string() + "/")) << entry.path();
    }
  }
}

TEST_F(UnpackTest, DamagedArchivesFailAndLeaveThePreviousRuntime) {
  write_file(destination / "bin" / "wine", "the previous runtime");
  std::vector<TarMember> members = standin_wine_members();
  members.push_back({Kind::File, "lib/big", test::patterned(600'000, 1)});
  const fs::path good = temp / "good.tar.zst";
  write_tar_zst(good, members);
  const std::string good_bytes = read_file(good);

  struct Case {
    const char* name;
    std::string bytes;
    std::string error_start;
    bool leaves_unpacking;
  };
  const Case cases[] = {
      {"plain tar", tar_stream(members), "the runtime archive is damaged: Unknown frame descriptor",
       false},
      {"empty file", "", "the runtime archive is damaged: ", false},
      {"truncated", good_bytes.substr(0, good_bytes.size() / 2), CANNOT_UNPACK, true},
      {"garbage inside the frame",
       good_bytes.substr(0, 2000) + test::patterned(good_bytes.size() - 2000, 2), CANNOT_UNPACK,
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(destination.string() + ".unpacking");
    write_file(archive, c.bytes);
    auto outcome = unpack();
    ASSERT_FALSE(outcome);
    EXPECT_THAT(outcome.error(), StartsWith(c.error_start));
    EXPECT_EQ(read_file(destination / "bin" / "wine"), "the previous runtime");
    EXPECT_EQ(fs::exists(destination.string() + ".unpacking"), c.leaves_unpacking);
  }

  auto missing = unpack_runtime_archive(temp / "none.tar.zst", destination, silent_reporter());
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(),
            "cannot open " + (temp / "none.tar.zst").string() + ": No such file or directory");
}

TEST_F(UnpackTest, OnlyTheFirstFrameIsRead) {
  // One tar stream split over two frames: what the second frame holds is not part
  // of the runtime.
  const std::vector<TarMember> first = standin_wine_members();
  const std::vector<TarMember> second = {{Kind::File, "bin/from-the-second-frame", "x"}};
  write_file(archive, zstd_frame(tar_stream(first, false)) + zstd_frame(tar_stream(second)));

  ASSERT_TRUE(unpack());
  EXPECT_TRUE(fs::exists(destination / "bin" / "wine"));
  EXPECT_FALSE(fs::exists(destination / "bin" / "from-the-second-frame"));
}

TEST_F(UnpackTest, ReportsEveryFourMebibytesOfCompressedInput) {
  // Random bytes do not compress, so the archive is as large as its content.
  write_tar_zst(archive,
                {{Kind::File, "lib/blob", test::patterned(20 * 1024 * 1024 - 20 * 1024, 3)}}, 1);
  // With reads of one decoder block (128 KiB + 3 bytes), the reports come after
  // 32, 64, 96 and 128 blocks; any size in this window gives 20/40/60/80 for them.
  const auto size = fs::file_size(archive);
  ASSERT_GT(size, 20'713'086u);
  ASSERT_LT(size, 20'971'905u);

  ASSERT_TRUE(unpack());
  EXPECT_THAT(reports, ElementsAre(UNPACKING, "Unpacking the Windows runtime... 20%",
                                   "Unpacking the Windows runtime... 40%",
                                   "Unpacking the Windows runtime... 60%",
                                   "Unpacking the Windows runtime... 80%"));
}

struct UnpackStopCase {
  const char* name;
  std::size_t files;
  std::size_t file_size;  // random bytes: the archive is as large as its content
};

class UnpackStop : public UnpackTest, public ::testing::WithParamInterface<UnpackStopCase> {};

// The window closes once the unpack has read its first 4 MiB (its first percentage):
// it ends there with STOPPED, the installed runtime untouched, having written only a
// part of the archive's 32 MiB, whether they come as many files or as one.
TEST_P(UnpackStop, ClosingTheWindowEndsTheUnpackPartWay) {
  const UnpackStopCase& c = GetParam();
  std::vector<TarMember> members{{Kind::Directory, "lib", "", 0755}};
  for (std::size_t i = 0; i < c.files; ++i)
    members.push_back({Kind::File, "lib/" + std::to_string(i), patterned(c.file_size, i + 1)});
  write_tar_zst(archive, members, 1);
  write_file(destination / "old-file", "from the previous runtime");
  const auto control = std::make_shared<PlayControl>();

  const Outcome outcome = unpack_runtime_archive(archive, destination,
                                                 busy_listener(
                                                     [&](const std::string& text) {
                                                       if (text != UNPACKING)
                                                         control->request_stop();
                                                     },
                                                     control));

  ASSERT_FALSE(outcome);
  EXPECT_EQ(outcome.error(), STOPPED);
  EXPECT_EQ(outcome.code(), ErrorCode::Stopped);
  EXPECT_EQ(read_file(destination / "old-file"), "from the previous runtime");
  // What reached the disk: the writer may size a file before its data arrives.
  std::uintmax_t written = 0;
  for (const auto& entry : fs::recursive_directory_iterator(destination.string() + ".unpacking")) {
    struct stat info {};
    if (entry.is_regular_file() && ::stat(entry.path().c_str(), &info) == 0)
      written += static_cast<std::uintmax_t>(info.st_blocks) * 512;
  }
  EXPECT_LT(written, c.files * c.file_size / 2);
}

INSTANTIATE_TEST_SUITE_P(Shapes, UnpackStop,
                         ::testing::Values(UnpackStopCase{"ManyFiles", 64, 512 * 1024},
                                           UnpackStopCase{"OneLargeFile", 1, 32 * 1024 * 1024}),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

}  // namespace
}  // namespace ember::test
