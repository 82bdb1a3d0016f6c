// The emberfallow-tuf tool as a real child process against a signed repository on
// loopback: its exit status, the files it leaves, and the requests it makes.

#include <gtest/gtest.h>

#include "child_process.h"
#include "signed_repository.h"
#include "temp_dir.h"

namespace ember::trust {
namespace {

using test::SignedRepository;

// Each test gets its own temp folder, with metadata and targets folders inside it, and its own
// repository, whose server starts on construction.
class TufClientTest : public ::testing::Test {
 protected:
  TufClientTest() {
    std::filesystem::create_directory(metadata);
    std::filesystem::create_directory(targets);
  }

  // The program path goes first as argv[0]; stderr goes to a file that is read back after exit so
  // a failing assertion can print it.
  int run(std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), EMBERFALLOW_TUF_PROGRAM);
    test::ChildProcess child(arguments, test::base_environment(), folder / "stderr.txt");
    const int status = child.wait();
    last_stderr = test::read_file(folder / "stderr.txt");
    return status;
  }
  int init() {
    // The client's first trusted root is exactly the 1.root.json bytes the server serves, so
    // publish_all() must run before init().
    std::ofstream(folder / "initial_root.json", std::ios::binary) << repo.served("1.root.json");
    return run(
        {"--metadata-dir", metadata.string(), "init", (folder / "initial_root.json").string()});
  }
  int download(const std::vector<std::string>& names) {
    std::vector<std::string> arguments{"--metadata-dir", metadata.string(), "--metadata-url",
                                       repo.metadata_url()};
    // Each name becomes its own --target-name, in the order given, placed ahead of the fixed
    // options and the download command.
    for (const auto& name : names) {
      arguments.push_back("--target-name");
      arguments.push_back(name);
    }
    arguments.insert(arguments.end(), {"--target-base-url", repo.targets_url(), "--target-dir",
                                       targets.string(), "download"});
    return run(arguments);
  }

  test::TempDir folder;
  std::filesystem::path metadata = folder / "metadata";
  std::filesystem::path targets = folder / "targets";
  SignedRepository repo;
  std::string last_stderr;
};

TEST_F(TufClientTest, InitRefreshAndDownloadInOrder) {
  repo.add_target("targets", "first.txt", "one");
  repo.add_target("targets", "dir/second.txt", "two");
  repo.publish_all();
  ASSERT_EQ(init(), 0) << last_stderr;
  EXPECT_EQ(test::read_file(metadata / "root.json"), repo.served("1.root.json"));
  ASSERT_EQ(
      run({"--metadata-dir", metadata.string(), "--metadata-url", repo.metadata_url(), "refresh"}),
      0)
      << last_stderr;
  EXPECT_EQ(test::read_file(metadata / "targets.json"), repo.served("targets.json"));

  // The missing one stops the run with status 1; the one before it is already kept.
  EXPECT_EQ(download({"first.txt", "missing.txt", "dir/second.txt"}), 1);
  EXPECT_NE(last_stderr.find("do not list \"missing.txt\""), std::string::npos) << last_stderr;
  EXPECT_EQ(test::read_file(targets / "first.txt"), "one");
  // The name after the missing one is never fetched; downloaded files are stored with '/' written
  // as %2F, so no subfolder is made.
  EXPECT_FALSE(std::filesystem::exists(targets / "dir%2Fsecond.txt"));

  EXPECT_EQ(download({"first.txt", "dir/second.txt"}), 0) << last_stderr;
  EXPECT_EQ(test::read_file(targets / "dir%2Fsecond.txt"), "two");
}

TEST_F(TufClientTest, ATargetAlreadyHereWithTheSignedHashesIsNotFetchedAgain) {
  repo.add_target("targets", "file.txt", "content");
  repo.publish_all();
  ASSERT_EQ(init(), 0) << last_stderr;
  ASSERT_EQ(download({"file.txt"}), 0) << last_stderr;
  // Clearing the requests means only the second run is checked; with the file already matching its
  // hashes, that run asks for no target.
  repo.clear_requests();
  ASSERT_EQ(download({"file.txt"}), 0) << last_stderr;
  for (const auto& request : repo.requests())
    EXPECT_FALSE(request.starts_with("/targets/")) << request;

  // A changed copy in the folder is fetched and replaced.
  std::ofstream(targets / "file.txt", std::ios::binary) << "CONTENT";
  ASSERT_EQ(download({"file.txt"}), 0) << last_stderr;
  EXPECT_EQ(test::read_file(targets / "file.txt"), "content");
}

TEST_F(TufClientTest, AServedFileThatDoesNotMatchIsNotKept) {
  repo.add_target("targets", "file.txt", "content");
  repo.publish_all();
  // Only the plain path gets wrong bytes; the hashed copy made by add_target keeps the signed
  // content.
  repo.serve("/targets/file.txt", "CONTENT");
  ASSERT_EQ(init(), 0) << last_stderr;
  EXPECT_EQ(download({"file.txt"}), 1);
  EXPECT_FALSE(std::filesystem::exists(targets / "file.txt"));
}

TEST_F(TufClientTest, InitRefusesARootThatDoesNotSignItselfAndUsageErrorsAreStatusTwo) {
  // An empty signed part with no signatures: init must fail with status 1 and leave no root.json
  // behind.
  std::ofstream(folder / "bad_root.json", std::ios::binary) << R"({"signed":{},"signatures":[]})";
  EXPECT_EQ(run({"--metadata-dir", metadata.string(), "init", (folder / "bad_root.json").string()}),
            1);
  EXPECT_FALSE(std::filesystem::exists(metadata / "root.json"));
  // A command missing --metadata-url, or missing --metadata-dir, is a usage error with status 2
  // rather than 1.
  EXPECT_EQ(run({"--metadata-dir", metadata.string(), "refresh"}), 2);
  EXPECT_EQ(run({"refresh", "--metadata-url", repo.metadata_url()}), 2);
}

}  // namespace
}  // namespace ember::trust
