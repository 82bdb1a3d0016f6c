/*
 * Tests the child-process helpers. run_to_end starts a command and hands back its captured output
 * with its exit status, while start_process only launches it and returns a pid for wait_for_exit
 * to reap. ExitStatus turns a raw wait status into text. Every test builds its command through
 * shell, so the child is a /bin/sh script whose environment holds only PATH. Together the tests
 * check that the child gets only the environment, folder and descriptors it was given, has its
 * signal dispositions reset, and that capturing both streams cannot stall.
 */
#include "base/process.h"

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include "base/system_error_text.h"
#include "temp_dir.h"

namespace ember {
namespace {

// Every command starts from an environment holding PATH alone, so a script that reads a variable
// like HOME sees it empty unless the test adds it.
Command shell(const std::string& script) {
  Command command;
  command.program = "/bin/sh";
  command.args = {"-c", script};
  command.environment = {{"PATH", "/usr/bin:/bin"}};
  return command;
}

TEST(ExitStatusTest, DescribesHowAChildEnded) {
  struct Case {
    int raw;
    const char* text;
  };
  // Raw values follow the wait-status layout: an exit code sits in the byte above the low one (1
  // << 8 is exit 1), a signal number sits in the low seven bits, and 0x80 marks a core dump, so
  // SIGSEGV | 0x80 reads as signal 11 with core dumped.
  const Case cases[] = {
      {0, "exit status: 0"},
      {1 << 8, "exit status: 1"},
      {255 << 8, "exit status: 255"},
      {SIGKILL, "signal: 9 (SIGKILL)"},
      {SIGSEGV | 0x80, "signal: 11 (SIGSEGV) (core dumped)"},
  };
  for (const auto& c : cases) EXPECT_EQ(ExitStatus{c.raw}.describe(), c.text) << c.raw;
}

TEST(RunToEndTest, KilledChildIsDescribedBySignal) {
  // The shell sends SIGKILL to itself, so the status carries a signal rather than an exit code.
  auto finished = run_to_end(shell("kill -KILL $$"));
  ASSERT_TRUE(finished) << finished.error().message();
  EXPECT_FALSE(finished->status.success());
  EXPECT_EQ(finished->status.describe(), "signal: 9 (SIGKILL)");
}

TEST(RunToEndTest, CapturesBothStreamsWithTheGivenEnvironmentAndFolder) {
  test::TempDir folder;
  // Each part checks one input: ONLY_HERE the added variable, HOME the launcher's environment left
  // behind, pwd the working folder, cat with stdin from null reading nothing at once, and exit 3
  // the status.
  Command command = shell("echo out:$ONLY_HERE; echo err:$HOME >&2; pwd; cat; exit 3");
  command.environment["ONLY_HERE"] = "yes";
  command.working_dir = folder.path();
  command.in = Stdio::null();
  command.out = command.err = Stdio::capture();

  auto finished = run_to_end(command);
  ASSERT_TRUE(finished) << finished.error().message();
  // HOME is not passed on: the child sees only the environment it was given.
  EXPECT_EQ(finished->out, "out:yes\n" + folder.path().string() + "\n");
  EXPECT_EQ(finished->err, "err:\n");
  EXPECT_EQ(finished->status.describe(), "exit status: 3");
}

TEST(RunToEndTest, ChildFillingBothPipesDoesNotBlock) {
  // More than a pipe holds, on the stream read second first.
  Command command = shell("head -c 300000 /dev/zero >&2; head -c 300000 /dev/zero");
  command.out = command.err = Stdio::capture();
  auto finished = run_to_end(command);
  ASSERT_TRUE(finished) << finished.error().message();
  EXPECT_EQ(finished->out.size(), 300000u);
  EXPECT_EQ(finished->err.size(), 300000u);
}

TEST(RunToEndTest, ChildDoesNotInheritIgnoredSignals) {
  struct sigaction ignore {
  }, previous{};
  ignore.sa_handler = SIG_IGN;
  // The test process ignores SIGUSR1 and restores the previous handler right after the run. An
  // ignored disposition survives exec, so the child dying by the signal shows it was reset to the
  // default before the program started.
  sigaction(SIGUSR1, &ignore, &previous);
  auto finished = run_to_end(shell("kill -USR1 $$"));
  sigaction(SIGUSR1, &previous, nullptr);
  ASSERT_TRUE(finished) << finished.error().message();
  EXPECT_EQ(finished->status.describe(), "signal: 10 (SIGUSR1)");
}

TEST(RunToEndTest, ChildGetsNoOtherDescriptorOfTheLauncher) {
  // As a library's socket would be: opened without close-on-exec.
  UniqueFd leaked(open("/dev/null", O_RDONLY));
  ASSERT_TRUE(leaked.valid());
  // The descriptor number is written into the script so the child can look for it under
  // /proc/self/fd; "closed" means start-up shut it even without close-on-exec.
  const std::string fd = std::to_string(leaked.get());
  Command command =
      shell("if [ -e /proc/self/fd/" + fd + " ]; then echo open; else echo closed; fi");
  command.out = Stdio::capture();
  auto finished = run_to_end(command);
  ASSERT_TRUE(finished) << finished.error().message();
  EXPECT_EQ(finished->out, "closed\n");
}

TEST(StartProcessTest, ReportsWhatCannotBeStarted) {
  Command missing_program;
  missing_program.program = "/nonexistent/program";
  auto started = start_process(missing_program);
  ASSERT_FALSE(started);
  // A missing program comes back as the system's error from the start attempt, not as a child that
  // exits with a failing status.
  EXPECT_EQ(system_error_text(started.error()), "No such file or directory");

  Command missing_folder = shell("true");
  missing_folder.working_dir = "/nonexistent/folder";
  // A working folder that does not exist fails the start as well.
  EXPECT_FALSE(start_process(missing_folder));
}

TEST(StartProcessTest, NewProcessGroupAndFileOutput) {
  test::TempDir folder;
  const auto log_path = folder / "log";
  // The log descriptor is close-on-exec, so the child gets it only through Stdio::file; both
  // streams share it, so the lines land in the order they were written.
  UniqueFd log(open(log_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
  ASSERT_TRUE(log.valid());
  Command command = shell("echo one; echo two >&2");
  command.out = command.err = Stdio::file(log.get());
  command.new_process_group = true;

  auto started = start_process(command);
  ASSERT_TRUE(started) << started.error().message();
  // A zombie keeps its group until it is reaped.
  EXPECT_EQ(getpgid(started->pid), started->pid);
  EXPECT_NE(getpgid(started->pid), getpgrp());
  EXPECT_TRUE(wait_for_exit(started->pid).success());
  EXPECT_EQ(test::read_file(log_path), "one\ntwo\n");
}

}  // namespace
}  // namespace ember
