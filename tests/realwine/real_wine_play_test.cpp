// Two presses of Play as a player makes them, with nothing stood in: the launcher,
// the devserver on 127.0.0.1, the machine's Wine packed by tools/pack_wine_runtime
// as the server publishes it, and the demo client and d3d9.dll stand-in built with
// MinGW-w64, under a private X server. Each wait polls for something the window
// system, /proc or the client's report shows; the deadlines only keep a broken build
// from hanging the run. The times of the two Plays are printed, never judged.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <iomanip>
#include <iostream>
#include <memory>
#include <set>
#include <thread>

#include <nlohmann/json.hpp>

#include "client_report.h"
#include "desktop_session.h"
#include "eventually.h"
#include "process_table.h"
#include "running_devserver.h"
#include "temp_dir.h"

namespace ember {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using Clock = std::chrono::steady_clock;

constexpr const char* CLIENT_TITLE_PATTERN = "^Emberfallow Online \\(demo client\\)$";
// The first Play unpacks some 650 MB of Wine and creates a prefix; on a loaded
// two-core machine that has been seen to take a minute.
constexpr auto PLAY_DEADLINE = 600s;
constexpr auto CLOSE_DEADLINE = 120s;

// What the server grants at sign-in, chosen so that a lost quote, a split at a space,
// a doubled or dropped backslash or a mangled non-ASCII byte on the way from the
// launcher through /bin/sh and Wine to the Windows command line shows up.
constexpr const char* LAUNCH_HOST = "eu \"west\" \\\\a b\\ \xc3\x86r\xc3\xb8 $HOME 'x'";
constexpr const char* GATEWAY_PORT = "2180";
constexpr const char* CHAT_PORT = "2191";
constexpr const char* INSTANCE_ID = "-481";
// The user name reaches only the server (the client's command line carries the
// account number); the password goes through EMBERFALLOW_TEST_LOGIN, which splits at
// the first colon only.
constexpr const char* USER_NAME = "rowan.o-neil_7";
constexpr const char* PASSWORD = "pass: \"w\xc3\xb6rd\" $x";
// Not the default, so the settings' choice is seen to arrive.
constexpr const char* LANGUAGE = "el";
constexpr const char* WINE_USER = "player";
// The demo client's Close button, in window coordinates.
constexpr int CLOSE_BUTTON_X = 628;
constexpr int CLOSE_BUTTON_Y = 390;

// "Z:\tmp\x" for "/tmp/x": Wine shows the Unix root as drive Z.
std::string windows_path(const fs::path& unix_path) {
  std::string out = "Z:";
  for (char c : unix_path.string()) out += c == '/' ? '\\' : c;
  return out;
}

std::string joined(const std::vector<std::string>& parts) {
  std::string out;
  for (const auto& part : parts) out += (out.empty() ? "" : " ") + part;
  return out;
}

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

bool gone(pid_t pid) { return !test::command_line_of(pid).has_value(); }

// What one press of Play showed.
struct PlayRecord {
  double window_seconds = -1;  // launcher start to the client's window
  double exit_seconds = -1;    // launcher start to its own exit
  std::optional<int> exit_status;
  std::set<std::string> launcher_children;  // command lines of its direct children
  std::string client_window;
  pid_t wrapper = -1;
  std::vector<std::string> wrapper_command_line;
};

class RealWinePlayTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const fs::path programs = EMBERFALLOW_WINDOWS_PROGRAMS;
    fs::create_directories(server_game_ / "data");
    fs::copy_file(programs / "vyr_client.exe", server_game_ / "vyr_client.exe");
    test::write_file(server_game_ / "data" / "world.txt", "the Ashen Vale\n");
    fs::create_directories(server_runtime_);
    fs::copy_file(programs / "d3d9.dll", server_runtime_ / "d3d9.dll");
    test::write_file(server_runtime_ / "dxvk.conf", "d3d9.maxFrameRate = 60\n");

    const test::ToolResult packed = test::run_tool(
        {EMBERFALLOW_SOURCE_DIR "/tools/pack_wine_runtime", "--output", server_runtime_.string()},
        {{"PATH", "/usr/bin:/bin"}}, 300s);
    ASSERT_EQ(packed.status, 0) << packed.output;
    std::cout << "runtime archive: " << fs::path(packed.output).filename().string() << ", "
              << fs::file_size(packed.output) / (1024 * 1024) << " MiB" << std::endl;

    ASSERT_NO_FATAL_FAILURE(start_devserver());
    ASSERT_NO_FATAL_FAILURE(register_account());
    // The language is the one the settings remember; the test sign-in keeps it.
    test::write_file(
        dir_ / "config" / "Emberfallow" / "launcher.json",
        nlohmann::json{
            {"username", USER_NAME}, {"secret", ""}, {"remember", false}, {"language", LANGUAGE}}
            .dump(2));
  }

  void TearDown() override {
    // A failed run may leave the client, its wrapper and the prefix's server behind;
    // every Wine process of this runtime is ended, so none outlives the test.
    for (const auto& process : test::processes_running_from(data_)) kill(process.pid, SIGKILL);
    for (pid_t wrapper : wrappers_) kill(-wrapper, SIGKILL);
    // Debian's Wine keeps the server's socket in a folder of its own under the
    // temporary directory, named in <prefix>/wineserver, and leaves it there.
    std::error_code ec;
    if (fs::exists(prefix_ / "wineserver", ec)) {
      const std::string folder = test::read_file(prefix_ / "wineserver");
      if (folder.starts_with("wine-") && folder.find('/') == std::string::npos)
        fs::remove_all(fs::temp_directory_path() / folder, ec);
    }
  }

  void start_devserver() {
    devserver_ = std::make_unique<test::RunningDevserver>(
        dir_ / "devserver.err",
        std::vector<std::string>{"--data", (dir_ / "server-data").string(), "--game",
                                 server_game_.string(), "--runtime", server_runtime_.string(),
                                 "--launch-host", LAUNCH_HOST, "--gateway-port", GATEWAY_PORT,
                                 "--chat-port", CHAT_PORT, "--instance-id", INSTANCE_ID});
    ASSERT_TRUE(devserver_->started()) << devserver_->log();
    port_ = devserver_->port();
  }

  void register_account() {
    httplib::Client client("127.0.0.1", port_);
    const auto answer = client.Post(
        "/api/register",
        nlohmann::json{
            {"username", USER_NAME}, {"email", "rowan@example.org"}, {"password", PASSWORD}}
            .dump(),
        "application/json");
    ASSERT_TRUE(answer);
    ASSERT_EQ(answer->status, 201) << answer->body;
    account_id_ =
        std::to_string(nlohmann::json::parse(answer->body).at("account_id").get<long long>());
  }

  test::Environment launcher_environment() const {
    test::Environment env = display_.environment();
    // A private HOME: Wine links the Windows user's folders to folders under it, and
    // nothing of the real user's (~/.wine included) is ever touched.
    env["HOME"] = (dir_ / "home").string();
    env["XDG_CONFIG_HOME"] = (dir_ / "config").string();
    env["LOCALAPPDATA"] = (dir_ / "data").string();
    env["EMBERFALLOW_SERVER_URL"] = "http://127.0.0.1:" + std::to_string(port_);
    env["EMBERFALLOW_TEST_LOGIN"] = std::string(USER_NAME) + ":" + PASSWORD;
    env["USER"] = WINE_USER;
    // Wine reads the Unix command line in the locale's character set.
    env["LANG"] = "C.UTF-8";
    // Where Wine puts its server's socket folder, so TearDown finds it.
    env["TMPDIR"] = fs::temp_directory_path().string();
    env["DBUS_SESSION_BUS_ADDRESS"] = "unix:path=" + (dir_ / "no-bus").string();
    return env;
  }

  std::optional<std::string> find_client_window() const {
    const test::ToolResult found =
        display_.xdotool({"search", "--onlyvisible", "--name", CLIENT_TITLE_PATTERN});
    if (found.status != 0 || found.output.empty()) return std::nullopt;
    return found.output.substr(0, found.output.find('\n'));
  }

  // Starts the launcher, which signs in by itself, and watches until it has exited
  // and the client's window is up; meanwhile every child the launcher starts is noted
  // (each lives at least as long as a start of Wine, many times the polling step).
  PlayRecord play(const std::string& name) {
    PlayRecord record;
    const fs::path err = dir_ / (name + ".err");
    const auto start = Clock::now();
    test::LoggedProcess launcher({EMBERFALLOW_LAUNCHER_PROGRAM}, launcher_environment(),
                                 dir_ / (name + ".out"), err);
    auto next_window_search = start;
    while (Clock::now() < start + PLAY_DEADLINE) {
      if (launcher.running()) {
        for (const auto& process : test::running_processes()) {
          if (process.parent == launcher.pid())
            record.launcher_children.insert(joined(process.command_line));
        }
      } else if (!record.exit_status) {
        record.exit_status = launcher.wait_for_exit(0ms);
        record.exit_seconds = seconds_since(start);
      }
      // A launcher that failed, or left without starting the game, opens no client.
      if (record.exit_status &&
          (*record.exit_status != 0 ||
           test::read_file(err).find("game wrapper started") == std::string::npos))
        break;
      if (record.client_window.empty() && Clock::now() >= next_window_search) {
        if (auto window = find_client_window()) {
          record.client_window = *window;
          record.window_seconds = seconds_since(start);
        }
        next_window_search = Clock::now() + 200ms;
      }
      if (record.exit_status && !record.client_window.empty()) break;
      std::this_thread::sleep_for(10ms);
    }

    const std::string launcher_err = test::read_file(err);
    // The client is up, so its wrapper still runs; the last Play's has been closed.
    for (pid_t wrapper : test::game_wrappers_in(game_)) {
      if (std::find(wrappers_.begin(), wrappers_.end(), wrapper) != wrappers_.end()) continue;
      record.wrapper = wrapper;
      wrappers_.push_back(record.wrapper);
      record.wrapper_command_line =
          test::command_line_of(record.wrapper).value_or(std::vector<std::string>{});
      break;
    }
    EXPECT_FALSE(record.client_window.empty())
        << name << ": no client window; launcher stderr: " << launcher_err
        << "\ngame.log: " << game_log();
    EXPECT_EQ(record.exit_status, 0) << name << ": launcher stderr: " << launcher_err;
    return record;
  }

  std::string game_log() const {
    std::error_code ec;
    return fs::exists(data_ / "game.log", ec) ? test::read_file(data_ / "game.log") : "";
  }

  // The 23 arguments the server's grant and the settings' language make, with the
  // session the server chose for this sign-in.
  std::vector<std::string> expected_arguments(const std::string& session) const {
    const std::string host = LAUNCH_HOST;
    return {"-ip",
            host + ":" + GATEWAY_PORT,
            "-w",
            "1280",
            "-h",
            "720",
            "-uid",
            account_id_,
            "-accid",
            account_id_,
            "-sid",
            session,
            "-language",
            LANGUAGE,
            "-serverlanguage",
            LANGUAGE,
            "-instanceid",
            INSTANCE_ID,
            "-bica",
            host,
            "-bicp",
            CHAT_PORT,
            "-standalone"};
  }

  // The client got exactly what the launcher handed to its wrapper, and that is what
  // the server granted; the client's surroundings are the ones the launcher prepares.
  void check_client(const PlayRecord& record, const std::string& name) {
    // /bin/sh -c <script> sh vyr_client.exe <23 arguments>
    ASSERT_EQ(record.wrapper_command_line.size(), 5u + 23u)
        << name << ": " << joined(record.wrapper_command_line);
    EXPECT_EQ(record.wrapper_command_line[4], "vyr_client.exe");
    const std::vector<std::string> given(record.wrapper_command_line.begin() + 5,
                                         record.wrapper_command_line.end());
    EXPECT_THAT(given[11], ::testing::MatchesRegex("[0-9a-f]{64}")) << name;
    const std::vector<std::string> expected = expected_arguments(given[11]);
    EXPECT_THAT(given, ElementsAreArray(expected)) << name;

    const auto report = test::read_client_report(game_ / "vyr_client_report.txt");
    ASSERT_TRUE(report) << name << ": the client wrote no report";
    EXPECT_THAT(report->arguments, ElementsAreArray(expected)) << name;
    const std::string game = windows_path(game_);
    const std::map<std::string, std::string> facts{
        {"working directory", game},
        {"temp", std::string("C:\\users\\") + WINE_USER + "\\Temp"},
        {"d3d9.dll", game + "\\d3d9.dll"},
        {"d3d9.dll from the game folder", "yes"},
        {"d3d9.dll stand-in marker", "yes"},
        {"Direct3DCreate9 device", "none"},
        {"QMRClient under temp", "yes"},
    };
    EXPECT_EQ(report->facts, facts) << name;

    // Wine runs from the runtime the launcher installed, not from /usr.
    bool server_from_runtime = false;
    for (const auto& process : test::processes_running_from(runtime_ / "wine"))
      server_from_runtime |= process.executable.filename() == "wineserver64";
    EXPECT_TRUE(server_from_runtime) << name << ": no wineserver of the runtime is running";
  }

  // Closes the client with its own button and waits until its wrapper has seen the
  // prefix's server shut down.
  void close_client(const PlayRecord& record, const std::string& name) {
    display_.xdotool({"mousemove", "--window", record.client_window, std::to_string(CLOSE_BUTTON_X),
                      std::to_string(CLOSE_BUTTON_Y)});
    display_.xdotool({"click", "1"});
    test::eventually(
        CLOSE_DEADLINE, [&] { return !find_client_window() && gone(record.wrapper); }, 50ms);
    EXPECT_FALSE(find_client_window()) << name << ": the client's window is still open";
    EXPECT_TRUE(gone(record.wrapper)) << name << ": the game wrapper is still running";
    EXPECT_THAT(test::processes_running_from(data_), ::testing::IsEmpty())
        << name << ": Wine processes are left running";
  }

  test::TempDir dir_;
  test::VirtualDisplay display_;
  fs::path server_game_ = dir_ / "server-game";
  fs::path server_runtime_ = dir_ / "server-runtime";
  fs::path data_ = dir_ / "data" / "Emberfallow";
  fs::path game_ = data_ / "game";
  fs::path runtime_ = data_ / "runtime";
  fs::path prefix_ = data_ / "prefix";
  std::unique_ptr<test::RunningDevserver> devserver_;
  int port_ = 0;
  std::string account_id_;
  std::vector<pid_t> wrappers_;
};

bool any_mentions(const std::set<std::string>& command_lines, const std::string& word) {
  for (const auto& line : command_lines)
    if (line.find(word) != std::string::npos) return true;
  return false;
}

TEST_F(RealWinePlayTest, FirstPlayInstallsWineAndStartsTheClientSecondPlayOnlyStartsIt) {
  std::cout << std::fixed << std::setprecision(1);
  const PlayRecord first = play("first");
  std::cout << "first Play: the client's window after " << first.window_seconds
            << " s, the launcher exited after " << first.exit_seconds << " s" << std::endl;
  ASSERT_FALSE(first.client_window.empty());
  EXPECT_TRUE(any_mentions(first.launcher_children, "wineboot"))
      << "a new prefix is made with wineboot; children seen: "
      << joined({first.launcher_children.begin(), first.launcher_children.end()});
  ASSERT_NO_FATAL_FAILURE(check_client(first, "first Play"));

  EXPECT_TRUE(fs::exists(prefix_ / "system.reg"));
  EXPECT_TRUE(fs::is_directory(prefix_ / "drive_c" / "windows"));
  std::vector<std::string> users;
  for (const auto& entry : fs::directory_iterator(prefix_ / "drive_c" / "users")) {
    const std::string user = entry.path().filename().string();
    if (user != "Public" && user != "Default") users.push_back(user);
  }
  EXPECT_THAT(users, ElementsAreArray({WINE_USER}));
  // Both the folder the launcher always makes and the one under %TEMP%.
  const fs::path user_folder = prefix_ / "drive_c" / "users" / WINE_USER;
  EXPECT_TRUE(fs::is_directory(user_folder / "AppData/Local/Temp/QMRClient"));
  EXPECT_TRUE(fs::is_directory(user_folder / "Temp/QMRClient"));

  ASSERT_NO_FATAL_FAILURE(close_client(first, "first Play"));

  // The runtime is installed: the second Play must neither fetch nor unpack it.
  struct stat wine_before {};
  ASSERT_EQ(stat((runtime_ / "wine").c_str(), &wine_before), 0);
  const auto record_time = fs::last_write_time(runtime_ / "installed.json");
  const std::string record = test::read_file(runtime_ / "installed.json");
  fs::remove(game_ / "vyr_client_report.txt");

  const PlayRecord second = play("second");
  std::cout << "second Play: the client's window after " << second.window_seconds
            << " s, the launcher exited after " << second.exit_seconds << " s" << std::endl;
  ASSERT_FALSE(second.client_window.empty());
  EXPECT_TRUE(any_mentions(second.launcher_children, "wineserver -w; exit"))
      << "the game's wrapper, a child of the launcher, was not seen";
  EXPECT_FALSE(any_mentions(second.launcher_children, "wineboot"))
      << "a ready prefix needs no wineboot; children seen: "
      << joined({second.launcher_children.begin(), second.launcher_children.end()});
  ASSERT_NO_FATAL_FAILURE(check_client(second, "second Play"));

  struct stat wine_after {};
  ASSERT_EQ(stat((runtime_ / "wine").c_str(), &wine_after), 0);
  EXPECT_EQ(wine_after.st_ino, wine_before.st_ino) << "the runtime was unpacked again";
  EXPECT_EQ(fs::last_write_time(runtime_ / "installed.json"), record_time);
  EXPECT_EQ(test::read_file(runtime_ / "installed.json"), record);
  for (const auto& entry : fs::directory_iterator(runtime_ / "dl"))
    EXPECT_THAT(entry.path().filename().string(), ::testing::Not(HasSubstr(".tar.zst")));

  ASSERT_NO_FATAL_FAILURE(close_client(second, "second Play"));
}

}  // namespace
}  // namespace ember
