/*
 * Unit tests for the login form's pure rules and for the form action that turns the fields into a
 * play job. Validation, tab and button enabling, server choice, test-login parsing, language
 * lookup and UTF-8 counting are each checked as plain functions over tables of cases. The form
 * action is checked through a fixture whose LauncherApp records each PlayJob handed to start_play
 * and counts wake calls, so nothing runs on another thread. Each action test sets fields on the
 * app, calls the action once, then reads the recorded jobs and the phase in the shared state.
 */
#include <gtest/gtest.h>

#include <vector>

#include "base/text.h"
#include "ui/app/form_action.h"
#include "ui/app/form_rules.h"
#include "ui/app/languages.h"
#include "ui/app/test_login.h"

namespace ember {
namespace {

// Each case expects the message of the first check that fails, or nullopt when every check passes,
// so a case with two faults shows which check comes first.
TEST(FormValidation, ChecksInOrder) {
  struct Case {
    const char* what;
    FormFields fields;
    std::optional<std::string> problem;
  };
  // These pin the length rule to characters. Twelve bytes holding six characters pass, while ten
  // bytes holding five fail, although both are at least six bytes.
  const std::string six_non_ascii = "\u00e4\u00f6\u00fc\u00df\u00e9\u00e8";  // 12 bytes
  const std::string five_non_ascii = "\u00e4\u00f6\u00fc\u00df\u00e9";       // 10 bytes
  const Case cases[] = {
      {"username of spaces",
       {"   ", "", "secret1", "", false},
       "Enter your username and password."},
      {"username of no-break spaces",
       {"\u00a0\u3000", "", "secret1", "", false},
       "Enter your username and password."},
      {"empty password", {"alice", "", "", "", false}, "Enter your username and password."},
      {"a password of spaces counts as typed", {"alice", "", "   ", "", false}, std::nullopt},
      {"sign-in ignores e-mail and length", {"alice", "", "abc", "xyz", false}, std::nullopt},
      {"create: empty check comes first",
       {" ", "", "abc", "", true},
       "Enter your username and password."},
      {"create: no at sign",
       {"alice", "alice.example.org", "secret1", "secret1", true},
       "Enter your e-mail address."},
      {"create: at sign with spaces around",
       {"alice", "  a@b  ", "secret1", "secret1", true},
       std::nullopt},
      {"create: short password wins over a different repeat",
       {"alice", "a@b", "12345", "xxxxx", true},
       "The password needs at least 6 characters."},
      {"create: six characters in twelve bytes",
       {"alice", "a@b", six_non_ascii, six_non_ascii, true},
       std::nullopt},
      {"create: five characters in ten bytes",
       {"alice", "a@b", five_non_ascii, five_non_ascii, true},
       "The password needs at least 6 characters."},
      {"create: repeat differs by a trailing space",
       {"alice", "a@b", "secret1", "secret1 ", true},
       "The two passwords are different."},
      {"create: all good", {"alice", "a@b", "secret1", "secret1", true}, std::nullopt},
  };
  // Maps an Outcome to the same shape as Case::problem. A passing Outcome becomes nullopt, and a
  // failing one becomes its error text, so one EXPECT_EQ covers both.
  auto problem_of = [](const Outcome& checked) {
    return checked ? std::nullopt : std::optional<std::string>(checked.error());
  };
  for (const Case& c : cases) EXPECT_EQ(problem_of(validate_form(c.fields)), c.problem) << c.what;
}

// While checking, the create tab stays open but the button is disabled. Offline disables both.
// Once online, the button is enabled and only registration_open decides the tab.
TEST(FormRules, EnablingByServerState) {
  struct Case {
    ServerState server;
    bool create_tab;
    bool button;
  };
  const Case cases[] = {
      {ServerState::Checking{}, true, false},
      {ServerState::Offline{}, false, false},
      {ServerState::Online{ServerInfo{.registration_open = true}}, true, true},
      {ServerState::Online{ServerInfo{.registration_open = false}}, false, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(create_tab_enabled(c.server), c.create_tab);
    EXPECT_EQ(main_button_clickable(c.server), c.button);
  }
}

// With no probed URL, every candidate is returned in its original order. With a probed URL, only
// that URL is returned.
TEST(FormRules, ServersForTheJob) {
  const std::vector<std::string> candidates{"https://a.example", "https://10.0.0.1"};
  EXPECT_EQ(job_servers(std::nullopt, candidates), candidates);
  EXPECT_EQ(job_servers(std::string("https://10.0.0.1"), candidates),
            std::vector<std::string>{"https://10.0.0.1"});
}

// The value is split at its first colon, so "alice:pa:ss" gives the password "pa:ss". A missing
// value, or one without a colon, yields nullopt, and so does invalid UTF-8.
TEST(TestLogin, Parsing) {
  struct Case {
    const char* value;
    std::optional<TestLogin> login;
  };
  const Case cases[] = {
      {nullptr, std::nullopt},
      {"alice", std::nullopt},
      {"", std::nullopt},
      {"alice:pa:ss", TestLogin{"alice", "pa:ss"}},
      {" alice :secret", TestLogin{" alice ", "secret"}},  // the form action trims later
      {":", TestLogin{"", ""}},
      {"al\xff:secret", std::nullopt},  // not UTF-8
      {"\u00e5sa:p\u00e4ss", TestLogin{"\u00e5sa", "p\u00e4ss"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(parse_test_login(c.value), c.login) << (c.value ? c.value : "(unset)");
  }
}

// Unknown, empty or wrongly cased codes all give index 0, which is English here. Stepping wraps
// both ways: back from 0 reaches index 19, and forward from 19 returns to 0.
TEST(Languages, LookupAndWrapAround) {
  EXPECT_EQ(find_language("de"), 1u);
  EXPECT_EQ(find_language("tw"), 19u);
  EXPECT_EQ(find_language("DE"), 0u);  // case-sensitive
  EXPECT_EQ(find_language("xx"), 0u);
  EXPECT_EQ(find_language(""), 0u);
  EXPECT_EQ(LANGUAGES[step_language(0, -1)].name, "Chinese (traditional)");
  EXPECT_EQ(LANGUAGES[step_language(19, +1)].name, "English");
  EXPECT_EQ(step_language(7, +1), 8u);
}

// utf8_length counts code points, so the four-byte emoji counts as one. utf8_offset turns a
// character index into a byte offset: two Cyrillic letters are 4 bytes, and an index past the end
// stops at the string's size.
TEST(Utf8Count, CharactersNotBytes) {
  EXPECT_EQ(text::utf8_length(""), 0u);
  EXPECT_EQ(text::utf8_length("abc"), 3u);
  EXPECT_EQ(text::utf8_length("\u0420\u0443\u0441"), 3u);
  EXPECT_EQ(text::utf8_length("\U0001F600x"), 2u);
  EXPECT_EQ(text::utf8_length("a\xff"
                              "b"),
            3u);  // a broken byte counts as one
  EXPECT_EQ(text::utf8_offset("\u0420\u0443\u0441", 2), 4u);
  EXPECT_EQ(text::utf8_offset("ab", 5), 2u);
}

// The form action with a recorder in place of the worker thread.
class FormActionTest : public ::testing::Test {
 protected:
  // start_play only records the job, and wake only counts, so each test reads exactly what one
  // action produced.
  FormActionTest() {
    app.shared = std::make_shared<SharedState>();
    app.wake = [this] { ++wakes; };
    app.servers = {"https://one.example", "https://10.1.2.3"};
    app.game_dir = "/data/Emberfallow/game";
    app.services.start_play = [this](PlayJob job) { jobs.push_back(std::move(job)); };
    app.services.settings_saver = saver;
  }

  void act() { form_action(app); }

  // Never handed a save here; only passed on to the job.
  std::shared_ptr<SettingsSaver> saver =
      std::make_shared<SettingsSaver>("/nonexistent/config", nullptr);
  LauncherApp app;
  int wakes = 0;
  std::vector<PlayJob> jobs;
};

// A failed check replaces the older Failed message with the new one and starts no job.
TEST_F(FormActionTest, AFailedCheckIsShownAndNothingStarts) {
  app.shared->set_phase(Phase::Failed{"an older failure"});
  app.username = "  ";
  app.password = "x";
  act();
  EXPECT_TRUE(jobs.empty());
  EXPECT_EQ(app.shared->phase(),
            std::optional<Phase>(Phase::Failed{"Enter your username and password."}));
}

// Username and email reach the job trimmed, but the password keeps its spaces. The job carries all
// candidate servers because no server URL is set yet in the shared state. The phase becomes Busy
// and the app is woken once.
TEST_F(FormActionTest, SignInBuildsTheJobFromTheFields) {
  app.username = "  alice ";
  app.email = " hidden@example.org ";
  app.password = " pass with spaces ";
  app.language = find_language("ru");
  app.remember = false;
  act();
  ASSERT_EQ(jobs.size(), 1u);
  const PlayJob& job = jobs[0];
  EXPECT_EQ(job.servers, app.servers);  // the probe has not found one yet
  EXPECT_EQ(job.username, "alice");
  EXPECT_EQ(job.email, "hidden@example.org");
  EXPECT_EQ(job.password, " pass with spaces ");
  EXPECT_EQ(job.language, "ru");
  EXPECT_EQ(job.game_dir, app.game_dir);
  EXPECT_FALSE(job.create_account);
  EXPECT_FALSE(job.remember);
  EXPECT_EQ(job.reporter.state, app.shared);
  EXPECT_EQ(job.settings_saver, saver);  // the one the window's close waits for
  EXPECT_EQ(app.shared->phase(), std::optional<Phase>(Phase::Busy{"Signing in..."}));
  EXPECT_EQ(wakes, 1);
}

// In create mode the job gets only the probed URL, unlike sign-in, which gets every candidate.
TEST_F(FormActionTest, CreateModeUsesTheProbedServerAlone) {
  app.shared->set_server_url("https://10.1.2.3");
  app.create_mode = true;
  app.username = "bob";
  app.email = "bob@example.org";
  app.password = app.repeat = "secret1";
  act();
  ASSERT_EQ(jobs.size(), 1u);
  EXPECT_EQ(jobs[0].servers, std::vector<std::string>{"https://10.1.2.3"});
  EXPECT_TRUE(jobs[0].create_account);
  EXPECT_EQ(app.shared->phase(), std::optional<Phase>(Phase::Busy{"Creating your account..."}));
}

// The thrown error is the one std::thread raises when no thread can be made. The action must catch
// it and leave a Failed phase instead of a Busy one with no worker.
TEST_F(FormActionTest, AWorkerThatCannotStartHandsTheFormBack) {
  app.username = "alice";
  app.password = "secret1";
  app.services.start_play = [](const PlayJob&) {
    throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
  };
  form_action(app);
  const auto phase = app.shared->phase();
  ASSERT_TRUE(phase && phase->is<Phase::Failed>());
}

// The test login signs in even while the server is Offline and the create tab is chosen. It trims
// the name, keeps everything after the first colon as the password, leaves create mode and sends
// remember as false. A value without a colon returns false and adds no job.
TEST_F(FormActionTest, TestLoginSignsInWithoutLookingAtTheServer) {
  app.create_mode = true;
  app.remember = false;
  app.shared->set_server(ServerState::Offline{});
  EXPECT_TRUE(run_test_login(app, " alice :pa:ss"));
  ASSERT_EQ(jobs.size(), 1u);
  EXPECT_EQ(jobs[0].username, "alice");
  EXPECT_EQ(jobs[0].password, "pa:ss");
  EXPECT_FALSE(jobs[0].create_account);
  EXPECT_FALSE(jobs[0].remember);  // the box keeps its saved value
  EXPECT_FALSE(app.create_mode);

  EXPECT_FALSE(run_test_login(app, "no colon here"));
  EXPECT_EQ(jobs.size(), 1u);
}

}  // namespace
}  // namespace ember
