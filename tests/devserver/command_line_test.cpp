// The command line: help, refusals of bad options, and the port file scripts read.

#include <gtest/gtest.h>
#include <httplib.h>

#include "running_devserver.h"
#include "temp_dir.h"

namespace ember::test {
namespace {

// Runs the devserver with args, sending stderr to err. When out is given, it receives every stdout
// line, each ending in a newline. The exit code is returned once the output has closed.
int run(const std::vector<std::string>& args, const std::filesystem::path& err,
        std::string* out = nullptr) {
  std::vector<std::string> argv{devserver_program()};
  argv.insert(argv.end(), args.begin(), args.end());
  ChildProcess tool(argv, {}, err);
  std::string text;
  while (auto line = tool.read_line()) text += *line + "\n";
  if (out) *out = text;
  return tool.wait();
}

TEST(DevserverCommandLine, HelpAndBadOptions) {
  TempDir dir;
  std::string out;
  EXPECT_EQ(run({"--help"}, dir / "help.err", &out), 0);
  // The help text on stdout must name each of these options.
  for (const char* option :
       {"--port", "--bind", "--data", "--game", "--runtime", "--cert", "--key", "--registration",
        "--launcher-min", "--launcher-url", "--generate-lists"}) {
    EXPECT_NE(out.find(option), std::string::npos) << option;
  }

  struct Case {
    std::vector<std::string> args;
    const char* message;
  };
  const Case cases[] = {
      {{"--frobnicate"}, "unknown option"},
      {{"--port"}, "needs a value"},
      {{"--port", "70000"}, "--port"},
      {{"--port", "12ab"}, "--port"},
      {{"--registration", "maybe"}, "--registration"},
      {{"--cert", "only.pem"}, "--cert and --key go together"},
      {{"--root-key", "root.key"}, "--root-key goes with --rotate-root"},
  };
  for (const auto& c : cases) {
    // Every refusal exits with code 2 and names its problem on stderr. A port of 70000 is above
    // the 16-bit range, and 12ab is not a number.
    EXPECT_EQ(run(c.args, dir / "bad.err"), 2) << c.message;
    EXPECT_NE(read_file(dir / "bad.err").find(c.message), std::string::npos)
        << read_file(dir / "bad.err");
  }
}

TEST(DevserverCommandLine, PortFileNamesTheListeningPort) {
  TempDir dir;
  RunningDevserver server(dir / "server.log", {"--data", (dir / "data").string(), "--port-file",
                                               (dir / "port").string()});
  ASSERT_TRUE(server.started()) << server.log();
  // The port file holds the decimal port followed by a newline, the same port the test connects
  // to.
  EXPECT_EQ(read_file(dir / "port"), std::to_string(server.port()) + "\n");
  EXPECT_EQ(server.stop(), 0);
}

}  // namespace
}  // namespace ember::test
